// How a run's finished tiles change the window's records and its counts.
#include "ui/batch_results.h"

#include <gtest/gtest.h>

namespace {

using tb::solver::TileOutcome;

TileOutcome Found(uint32_t tile, uint32_t score) {
  TileOutcome out;
  out.tile = tile;
  out.result.record.ranks = {uint16_t(tile), 1, 2, 3};
  out.result.record.score = score;
  return out;
}

TEST(BatchResults, OnlyAStrictlyBetterResultReplacesTheRecordAsItIsNow) {
  tb::RecordTable table{};
  table[1].score = 50;  // beaten
  table[2].score = 50;  // tied: kept
  table[3].score = 50;  // worse result: kept
  table[4].score = 0;   // exact already: kept, and counted exact
  table[5].score = 50;  // unreadable: nothing changes or counts
  table[6].score = 50;  // beaten to exact
  const tb::RecordTable before = table;
  TileOutcome unreadable = Found(5, 0);
  unreadable.unreadable = tb::Failure{tb::Error::ReadFailed, "unical/5.png"};
  tb::ui::BatchProgress progress;
  progress.improved = 7;  // earlier batches of the same run
  progress.exact = 2;

  const auto replaced = tb::ui::ApplyOutcomes(
      {Found(6, 0), Found(1, 49), Found(2, 50), Found(3, 51), Found(4, 0), unreadable}, table,
      progress);

  EXPECT_EQ(replaced, (std::vector<uint32_t>{6, 1}));
  EXPECT_EQ(table[6], Found(6, 0).result.record);
  EXPECT_EQ(table[1], Found(1, 49).result.record);
  for (uint32_t t : {2u, 3u, 4u, 5u}) EXPECT_EQ(table[t], before[t]) << t;
  EXPECT_EQ(progress.improved, 9u);
  EXPECT_EQ(progress.exact, 4u);  // tiles 6 and 4
}

}  // namespace
