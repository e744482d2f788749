// The moves that rearrange a stack: which layer goes where, and which mask
// goes with it. A layer with another's mask, or a mask not inverted where
// the base changes, would give another image.
#include "solver/rearrangements.h"

#include <gtest/gtest.h>

namespace tb::testing {

using solver::Breakdown;

// Layers 10, 11, 12, 13; layer k's mask is masks[k - 1]: 21, 22, 23.
const Breakdown kFour{3, {21, 22, 23}, {10, 11, 12, 13}};

TEST(Rearrangements, EachMoveKeepsEveryLayerWithItsOwnMask) {
  struct Case {
    const char* move;
    Breakdown got, want;
  };
  const Breakdown two{1, {30, 0, 0}, {5, 6, 0, 0}};
  const Case cases[] = {
      // Without the base, layer 1 becomes it and its mask goes.
      {"without 0", solver::WithoutLayer(kFour, 0), {2, {22, 23, 0}, {11, 12, 13, 0}}},
      {"without 1", solver::WithoutLayer(kFour, 1), {2, {22, 23, 0}, {10, 12, 13, 0}}},
      {"without 2", solver::WithoutLayer(kFour, 2), {2, {21, 23, 0}, {10, 11, 13, 0}}},
      {"without 3", solver::WithoutLayer(kFour, 3), {2, {21, 22, 0}, {10, 11, 12, 0}}},
      {"two without 0", solver::WithoutLayer(two, 0), {0, {0, 0, 0}, {6, 0, 0, 0}}},
      {"two without 1", solver::WithoutLayer(two, 1), {0, {0, 0, 0}, {5, 0, 0, 0}}},
      // 0x10 inverts a mask.
      {"swapped base", solver::SwappedBase(kFour), {3, {21 ^ 0x10, 22, 23}, {11, 10, 12, 13}}},
      {"one layer swapped", solver::SwappedBase({0, {}, {7, 0, 0, 0}}), {0, {}, {7, 0, 0, 0}}},
      // The sunk layer's mask, inverted, now shows the old base over it;
      // the layers between keep theirs.
      {"2 sunk", solver::SunkToBase(kFour, 2), {3, {22 ^ 0x10, 21, 23}, {12, 10, 11, 13}}},
      {"3 sunk", solver::SunkToBase(kFour, 3), {3, {23 ^ 0x10, 21, 22}, {13, 10, 11, 12}}},
      {"3 of 3 sunk",
       solver::SunkToBase({2, {21, 22, 0}, {10, 11, 12, 0}}, 2),
       {2, {22 ^ 0x10, 21, 0}, {12, 10, 11, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.move);
    EXPECT_EQ(c.got, c.want);
  }
}

}  // namespace tb::testing
