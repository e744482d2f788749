#include "ui/pick_random_worst.h"

#include <gtest/gtest.h>

namespace {

tb::RecordTable ZeroScores() {
  tb::RecordTable t{};
  for (auto& r : t) r.score = 0;
  return t;
}

TEST(PickRandomWorst, WalksScoresDownwardTiesByIndex) {
  tb::RecordTable t = ZeroScores();
  t[50].score = 10;
  t[7].score = 30;
  t[8000].score = 30;        // tie with 7: the lower index comes first
  t[3].score = 0xFFFFFFF0u;  // compared unsigned: the highest of all
  t[9].score = 20;
  const uint32_t expected[] = {3, 7, 8000, 9, 50};
  for (unsigned k = 0; k < 5; ++k) EXPECT_EQ(tb::ui::PickRandomWorst(t, k), expected[k]) << k;
}

TEST(PickRandomWorst, FallsBackToTileZeroPastTheScoredTiles) {
  tb::RecordTable t = ZeroScores();
  for (uint32_t i : {100u, 200u, 300u, 400u, 500u}) t[i].score = i;
  EXPECT_EQ(tb::ui::PickRandomWorst(t, 4), 100u);
  EXPECT_EQ(tb::ui::PickRandomWorst(t, 5), 0u);
  EXPECT_EQ(tb::ui::PickRandomWorst(t, 7), 0u);
  EXPECT_EQ(tb::ui::PickRandomWorst(ZeroScores(), 0), 0u);
}

TEST(PickRandomWorst, EmptyScoresLeadToTileKItself) {
  tb::RecordTable t{};  // every record empty: EmptyScore everywhere
  for (unsigned k : {0u, 1u, 130u, 260u}) EXPECT_EQ(tb::ui::PickRandomWorst(t, k), k);
  // A tile already shown has a real (lower) score and drops out of the top.
  t[0].score = 1234;
  EXPECT_EQ(tb::ui::PickRandomWorst(t, 0), 1u);
  EXPECT_EQ(tb::ui::PickRandomWorst(t, 8699), 8700u);
  EXPECT_EQ(tb::ui::PickRandomWorst(t, 8700), 0u);
}

}  // namespace
