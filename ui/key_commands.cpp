/*
 * Turns key codes into window commands through one switch and moves a candidate rank by one; both
 * functions work from their arguments alone and keep no state.
 */
#include "ui/key_commands.h"

#include "data/tile_record.h"

namespace tb::ui {

KeyCommand KeyCommandFor(int keyCode) {
  switch (keyCode) {
    case '1':
      return {KeyCommand::kLayerCount, 0, false};
    case '2':
      return {KeyCommand::kLayerCount, 1, false};
    case '3':
      return {KeyCommand::kLayerCount, 2, false};
    case '4':
      return {KeyCommand::kLayerCount, 3, false};
    case 'Q':
      return {KeyCommand::kStepLayer, 0, true};
    case 'A':
      return {KeyCommand::kStepLayer, 0, false};
    case 'W':
      return {KeyCommand::kStepLayer, 1, true};
    case 'S':
      return {KeyCommand::kStepLayer, 1, false};
    case 'E':
      return {KeyCommand::kStepLayer, 2, true};
    case 'D':
      return {KeyCommand::kStepLayer, 2, false};
    case 'R':
      return {KeyCommand::kStepLayer, 3, true};
    case 'F':
      return {KeyCommand::kStepLayer, 3, false};
    default:
      return {};
  }
}

uint16_t SteppedRank(uint16_t stored, bool up) {
  // An out-of-range rank becomes 0 before the step, so 1500 goes up to 1 and down to 0, while 1067
  // going up stays at 1067.
  const uint16_t r = stored <= kLastRank ? stored : uint16_t{0};
  if (up) return r < kLastRank ? uint16_t(r + 1) : r;
  return r != 0 ? uint16_t(r - 1) : r;
}

}  // namespace tb::ui
