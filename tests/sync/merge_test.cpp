// The merge of a downloaded table: a strictly lower score (unsigned) takes
// the whole record; equal keeps the local one; a record with a field out
// of range is never taken. Checked on the core rule and end to end through
// a download.
#include <gtest/gtest.h>

#include "sync/exchange_options.h"
#include "tests/sync/fake_server.h"
#include "tests/sync/sync_test_support.h"

namespace tb::testing {
namespace {

TileRecord Record(uint32_t score, uint16_t rank = 5, uint8_t mask = 0x25) {
  TileRecord r;
  r.setLayerCountIndex(2);
  r.setPermutationIndex(7);
  r.masks = {MaskDescriptor{mask}, MaskDescriptor{1}, MaskDescriptor{2}};
  r.ranks = {rank, 1, 2, 3};
  r.score = score;
  return r;
}

struct MergeCase {
  const char* name;
  TileRecord local;
  TileRecord server;
  bool taken;
};

std::vector<MergeCase> MergeCases() {
  TileRecord badPermutation = Record(10);
  badPermutation.setPermutationIndex(24);
  return {
      {"LowerScoreTakesTheWholeRecord", Record(500, 1, 0x00), Record(499, 7, 0x41), true},
      {"EqualScoreKeepsLocal", Record(500, 1), Record(500, 7), false},
      {"HigherScoreKeepsLocal", Record(500, 1), Record(501, 7), false},
      {"EmptyNeverReplacesEmpty", kEmptyRecord, kEmptyRecord, false},
      {"AnyRealScoreBeatsEmpty", kEmptyRecord, Record(EmptyScore - 1), true},
      {"HugeScoreIsUnsignedNotNegative", Record(100), Record(0x80000000u), false},
      {"HugeLocalLosesToAnything", Record(0xFFFFFFFFu), Record(0x80000000u), true},
      {"RankAbove1067NeverTaken", Record(500), Record(1, 1068), false},
      {"RankAt1067Taken", Record(500), Record(1, 1067), true},
      {"MaskShapeAbove2NeverTaken", Record(500), Record(1, 5, 0x60), false},
      {"MaskShape2Taken", Record(500), Record(1, 5, 0x5F), true},
      {"PermutationBeyondTableNeverTaken", Record(500), badPermutation, false},
  };
}

TEST(Merge, CoreRuleCaseByCase) {
  for (const MergeCase& c : MergeCases()) {
    RecordTable local, server;
    FillEmpty(local);
    FillEmpty(server);
    local[42] = c.local;
    server[42] = c.server;
    const auto taken = MergeRecordTable(local, server);
    EXPECT_EQ(local[42], c.taken ? c.server : c.local) << c.name;
    EXPECT_EQ(taken, c.taken ? std::vector<uint32_t>{42} : std::vector<uint32_t>{}) << c.name;
  }
}

TEST(Merge, DownloadedTableMergesEveryCaseAtOnce) {
  // All cases in one table, each on its own tile, through a real download.
  const auto cases = MergeCases();
  RecordTable local, server;
  FillEmpty(local);
  FillEmpty(server);
  for (size_t i = 0; i < cases.size(); ++i) {
    local[100 * i] = cases[i].local;
    server[100 * i] = cases[i].server;
  }
  const std::string address = TestAddress(100);
  FakeServer fake(address, {SendBytes(OkAnswer(TableBytes(server)))});
  ASSERT_TRUE(fake.ok());
  auto downloaded = sync::DownloadRecords(address, QuickOptions());
  ASSERT_TRUE(downloaded.ok());
  const RecordTable before = local;
  MergeRecordTable(local, downloaded.value());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(local[100 * i], cases[i].taken ? cases[i].server : cases[i].local) << cases[i].name;
  for (uint32_t t = 0; t < kTileCount; ++t) {
    if (t % 100 != 0 || t / 100 >= cases.size()) {
      EXPECT_EQ(local[t], before[t]) << t;
    }
  }
}

TEST(Merge, FailedDownloadLeavesNothingToMerge) {
  // The short answer fails as a whole: not even the records it did carry
  // reach the caller.
  RecordTable better = PatternTable();
  for (auto& r : better) r.score = 1;
  const std::string address = TestAddress(101);
  FakeServer fake(address, {SendBytes(OkAnswer(TableBytes(better).substr(0, 139215), false))});
  ASSERT_TRUE(fake.ok());
  EXPECT_FALSE(sync::DownloadRecords(address, QuickOptions()).ok());
}

}  // namespace
}  // namespace tb::testing
