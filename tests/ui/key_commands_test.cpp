/*
 * Checks, without opening a window, how a key code becomes a command and how a rank moves by one
 * step while staying inside the list.
 */
#include "ui/key_commands.h"

#include <gtest/gtest.h>
#include <wx/defs.h>

namespace {

using tb::ui::KeyCommand;

TEST(KeyCommands, TableOfKeys) {
  // Codes are the upper-case ASCII ones: 49 to 52 are the digits 1 to 4 and give a zero-based
  // index, so 49 gives 0. In the letter rows true means a step up: 81 (Q) raises layer 0, 65 (A)
  // lowers it.
  const struct {
    int code;
    KeyCommand expected;
  } cases[] = {
      {49, {KeyCommand::kLayerCount, 0, false}},
      {50, {KeyCommand::kLayerCount, 1, false}},
      {51, {KeyCommand::kLayerCount, 2, false}},
      {52, {KeyCommand::kLayerCount, 3, false}},
      {81, {KeyCommand::kStepLayer, 0, true}},
      {65, {KeyCommand::kStepLayer, 0, false}},
      {87, {KeyCommand::kStepLayer, 1, true}},
      {83, {KeyCommand::kStepLayer, 1, false}},
      {69, {KeyCommand::kStepLayer, 2, true}},
      {68, {KeyCommand::kStepLayer, 2, false}},
      {82, {KeyCommand::kStepLayer, 3, true}},
      {70, {KeyCommand::kStepLayer, 3, false}},
      // Nothing: other digits and letters, lower-case codes, the keypad.
      {48, {}},
      {53, {}},
      {'q', {}},
      {'Z', {}},
      {WXK_NUMPAD1, {}},
      {WXK_NUMPAD_END, {}},
      {WXK_SHIFT, {}},
      {WXK_CAPITAL, {}},
      {0, {}},
      {-1, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(tb::ui::KeyCommandFor(c.code), c.expected) << c.code;
}

TEST(KeyCommands, RankStepsStayWithinTheList) {
  EXPECT_EQ(tb::ui::SteppedRank(0, true), 1);
  // At the lower end a step down stays at 0 and does not wrap.
  EXPECT_EQ(tb::ui::SteppedRank(0, false), 0);
  EXPECT_EQ(tb::ui::SteppedRank(1066, true), 1067);
  // 1067 is the last valid rank, so a further step up leaves it there.
  EXPECT_EQ(tb::ui::SteppedRank(1067, true), 1067);
  EXPECT_EQ(tb::ui::SteppedRank(1067, false), 1066);
  // A stored rank beyond the list is shown as rank 0 and steps from there.
  EXPECT_EQ(tb::ui::SteppedRank(5000, true), 1);
  // 0xFFFF counts as rank 0 first, so stepping down gives 0, not 65534 or 1067.
  EXPECT_EQ(tb::ui::SteppedRank(0xFFFF, false), 0);
}

}  // namespace
