#include "ui/pick_random_worst.h"

#include <array>

namespace tb::ui {

uint32_t PickRandomWorst(const RecordTable& table, unsigned k) {
  // k + 1 passes, each taking the highest score not yet taken; a pass that
  // finds no non-zero score takes tile 0. No sorting, no allocation beyond
  // the flags.
  std::array<bool, kTileCount> taken{};
  uint32_t pick = 0;
  for (unsigned pass = 0; pass <= k; ++pass) {
    uint32_t best = 0;
    pick = 0;
    for (uint32_t i = 0; i < kTileCount; ++i)
      if (!taken[i] && table[i].score > best) {
        best = table[i].score;
        pick = i;
      }
    taken[pick] = true;
    // Once nothing is left, every further pass also ends on tile 0.
    if (best == 0) break;
  }
  return pick;
}

}  // namespace tb::ui
