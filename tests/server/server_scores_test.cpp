// What becomes a tile's best: only verified scores, only strictly lower
// ones, the lower of two racing uploads, and all of it kept across restarts.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

#include "imaging/image_assets.h"
#include "imaging/layer_order.h"
#include "server/contest_store.h"
#include "server/upload_review.h"
#include "tests/server/server_fixture.h"
#include "tests/support/fixture_dataset.h"

namespace tb::testing {
namespace {

server::ContributorStats StatsOf(TestServer& s, const char* uuid) {
  auto stats = s->Contributor(uuid);
  EXPECT_TRUE(stats.ok() && stats.value().has_value()) << uuid;
  return stats.ok() && stats.value() ? *stats.value() : server::ContributorStats{};
}

// Two records of the tile with different verified scores, lower first.
std::pair<TileRecord, TileRecord> LowerAndHigher(uint32_t tile) {
  TileRecord first = ScoredRecord(tile, 0, {0, 0, 0}, {0, 0, 0, 0});
  for (uint16_t rank = 1; rank < 50; ++rank) {
    TileRecord other = ScoredRecord(tile, 1, {0x20, 0, 0}, {rank, uint16_t(rank + 1), 0, 0});
    if (other.score < first.score) return {other, first};
    if (other.score > first.score) return {first, other};
  }
  ADD_FAILURE() << "no two scores differ on tile " << tile;
  return {first, first};
}

TEST(ServerScores, KeepsVerifiedImprovementsAndRejectsForgedOrBrokenRecords) {
  TestServer s("127.0.1.10");
  ASSERT_TRUE(s.started());
  const TileRecord good = ScoredRecord(10, 1, {0x00, 0, 0}, {4, 9, 0, 0});
  TileRecord forged = ScoredRecord(11, 0, {0, 0, 0}, {2, 0, 0, 0});
  ASSERT_GT(forged.score, 0u);
  forged.score -= 1;
  TileRecord badRank = ScoredRecord(12, 0, {0, 0, 0}, {0, 0, 0, 0});
  badRank.ranks[0] = 1068;  // scored as rank 0 by the window, but out of range
  TileRecord badShape = ScoredRecord(13, 0, {0xE0, 0, 0}, {0, 0, 0, 0});  // shape 7
  TileRecord badPermutation = ScoredRecord(14, 0, {0, 0, 0}, {0, 0, 0, 0});
  badPermutation.setPermutationIndex(24);
  // Tile 5000 has no target here: no claim on it can be checked.
  TileRecord noTarget;
  noTarget.score = 0;
  // 0x80000000 is far above EmptyScore as unsigned: no improvement, no check.
  TileRecord huge = good;
  huge.score = 0x80000000u;
  // EmptyScore on an empty tile is equal, not better.
  TileRecord empty;

  RawAnswer a = s.Post(kUuidA, BodyWith({{10, good},
                                         {11, forged},
                                         {12, badRank},
                                         {13, badShape},
                                         {14, badPermutation},
                                         {5000, noTarget},
                                         {20, huge},
                                         {21, empty}}));
  ASSERT_EQ(a.status, 200);

  std::vector<uint8_t> expected = BodyWith({{10, good}});
  EXPECT_EQ(s->CurrentTable(), expected);
  const std::string served = s.Get().body;
  EXPECT_EQ(std::vector<uint8_t>(served.begin(), served.end()), expected);
  const server::ContributorStats st = StatsOf(s, kUuidA);
  EXPECT_EQ(st.uploads, 1u);
  EXPECT_EQ(st.accepted, 1u);
  EXPECT_EQ(st.rejected, 4u);      // forged and three out of range
  EXPECT_EQ(st.unverifiable, 1u);  // no target: not held against the contributor
}

// The server lacks the image of one layer: the composite would stop below
// it. Neither the score of the lower layers alone nor the true score may
// be taken, and neither counts as forged.
TEST(ServerScores, ClaimsUsingAnImageMissingHereAreUnverifiable) {
  const std::filesystem::path dataset = MakeTempDir("tb-server-gap");
  FixtureOptions fo;
  fo.lastTarget = 20;
  WriteFixtureDataset(dataset, fo);
  const uint32_t tile = 9;
  TileRecord record;
  record.setLayerCountIndex(1);
  record.masks[0].value = 0x00;
  record.ranks = {3, 5, 7, 11};
  const LayerOrderResult order = EstimateLayerOrder(1, record.masks);
  const auto sourceOf = [&](unsigned layer) {
    const auto q = unsigned(order.layerQuadrant[layer]);
    return FixtureNearest(tile, q, record.ranks[q]) / 4u;
  };
  ASSERT_NE(sourceOf(0), sourceOf(1));
  std::filesystem::remove(dataset / SourceTilePath(sourceOf(1)));
  auto gap = server::ScoreVerifier::Load(dataset);
  ASSERT_TRUE(gap.ok());
  ASSERT_FALSE(gap.value()->problems().empty());

  TileRecord lowerLayersOnly = record, honest = record;
  lowerLayersOnly.score = gap.value()->Score(tile, record);  // what the chain gives here
  honest.score = SharedVerifier()->Score(tile, record);
  ASSERT_NE(lowerLayersOnly.score, honest.score);
  const TileRecord other = ScoredRecord(tile + 1, 0, {0, 0, 0}, {2, 0, 0, 0});

  TestServer s("127.0.1.14", {}, {}, gap.value());
  ASSERT_TRUE(s.started());
  ASSERT_EQ(s.Post(kUuidA, BodyWith({{tile, lowerLayersOnly}, {tile + 1, other}})).status, 200);
  ASSERT_EQ(s.Post(kUuidB, BodyWith({{tile, honest}})).status, 200);
  EXPECT_EQ(s->CurrentTable(), BodyWith({{tile + 1, other}}));
  EXPECT_EQ(StatsOf(s, kUuidA).accepted, 1u);
  EXPECT_EQ(StatsOf(s, kUuidA).rejected, 0u);
  EXPECT_EQ(StatsOf(s, kUuidA).unverifiable, 1u);
  EXPECT_EQ(StatsOf(s, kUuidB).rejected, 0u);
  EXPECT_EQ(StatsOf(s, kUuidB).unverifiable, 1u);
  const auto lines = s.LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("accepted=1 rejected=0 unverifiable=1"), std::string::npos) << lines[0];
  s.Close();
  std::filesystem::remove_all(dataset);
}

// Bests stored by an earlier server, one of them never true: at start the
// table serves the tile's best earlier record that verifies (or nothing),
// the database follows, and the history keeps every record.
TEST(ServerScores, BestsThatNoLongerVerifyGiveWayAtStart) {
  const std::filesystem::path dir = MakeTempDir("tb-server-recheck");
  const auto [low, high] = LowerAndHigher(60);
  TileRecord forged = low;
  forged.score = low.score / 2;
  TileRecord forgedAlone = ScoredRecord(61, 0, {0, 0, 0}, {1, 0, 0, 0});
  forgedAlone.score -= 1;
  const TileRecord kept = ScoredRecord(62, 0, {0, 0, 0}, {4, 0, 0, 0});
  {
    auto store = server::ContestStore::Open(dir);
    ASSERT_TRUE(store.ok());
    int64_t when = 1000;
    for (const auto& [uuid, changes] :
         std::vector<std::pair<const char*, std::vector<server::BestChange>>>{
             {kUuidA, {{60, high}, {62, kept}}},
             {kUuidB, {{60, low}}},
             {kUuidA, {{60, forged}, {61, forgedAlone}}}}) {
      server::UploadEntry e;
      e.uuid = uuid;
      e.peer = "127.0.0.1";
      e.receivedMs = when++;
      e.changes = changes;
      ASSERT_TRUE(store.value()->CommitUploads({&e, 1}).ok());
    }
  }
  {
    TestServer s("127.0.1.15", {}, dir);
    ASSERT_TRUE(s.started());
    EXPECT_EQ(s->CurrentTable(), BodyWith({{60, low}, {62, kept}}));
    const auto lines = s.LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("recheck: tile 60 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("uuid=FEDCBA98"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("recheck: tile 61 "), std::string::npos) << lines[1];
    // A forged claim no longer on top is no improvement over the served best.
    ASSERT_EQ(s.Post(kUuidB, BodyWith({{60, high}})).status, 200);
    EXPECT_EQ(RecordAt(s->CurrentTable(), 60), low);
  }
  {
    TestServer again("127.0.1.15", {}, dir);  // the database was set right
    ASSERT_TRUE(again.started());
    EXPECT_EQ(again->CurrentTable(), BodyWith({{60, low}, {62, kept}}));
    EXPECT_TRUE(again.LogLines().empty());
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir / server::kDatabaseFileName).c_str(), &db, SQLITE_OPEN_READONLY,
                            nullptr),
            SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM best_history", -1, &q, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(q, 0), 5);
  sqlite3_finalize(q);
  sqlite3_close(db);
  std::filesystem::remove_all(dir);
}

TEST(ServerScores, EqualScoreKeepsTheEarlierHolder) {
  std::filesystem::path dir;
  const TileRecord first = ScoredRecord(30, 1, {0x41, 0, 0}, {5, 6, 7, 8});
  TileRecord same = first;  // same breakdown, other layer-order note: same score
  same.setPermutationIndex(17);
  ASSERT_EQ(SharedVerifier()->Score(30, same), first.score);
  {
    TestServer s("127.0.1.11");
    ASSERT_TRUE(s.started());
    dir = s.dataDir();
    ASSERT_EQ(s.Post(kUuidA, BodyWith({{30, first}})).status, 200);
    ASSERT_EQ(s.Post(kUuidB, BodyWith({{30, same}})).status, 200);
    EXPECT_EQ(RecordAt(s->CurrentTable(), 30), first);
    EXPECT_EQ(StatsOf(s, kUuidB).accepted, 0u);
    EXPECT_EQ(StatsOf(s, kUuidB).rejected, 0u);
    s.Close();

    // The database names the first uploader as the holder.
    sqlite3* db = nullptr;
    const std::string path = (dir / server::kDatabaseFileName).string();
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db, "SELECT holder, score FROM best WHERE tile = 30", -1, &q, nullptr),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), kUuidA);
    EXPECT_EQ(uint32_t(sqlite3_column_int64(q, 1)), first.score);
    EXPECT_EQ(sqlite3_step(q), SQLITE_DONE);
    sqlite3_finalize(q);
    sqlite3_close(db);
  }
}

TEST(ServerScores, RestartServesTheSameTable) {
  TestServer s("127.0.1.12");
  ASSERT_TRUE(s.started());
  EXPECT_TRUE(std::filesystem::exists(s.dataDir() / server::kDatabaseFileName));
  const auto [low, high] = LowerAndHigher(40);
  const TileRecord other = ScoredRecord(41, 2, {0x22, 0x47, 0}, {1, 2, 3, 4});
  ASSERT_EQ(s.Post(kUuidA, BodyWith({{40, high}, {41, other}})).status, 200);
  ASSERT_EQ(s.Post(kUuidB, BodyWith({{40, low}})).status, 200);
  const std::vector<uint8_t> before = s->CurrentTable();
  EXPECT_EQ(RecordAt(before, 40), low);
  EXPECT_EQ(RecordAt(before, 41), other);

  ASSERT_TRUE(s.Restart());
  const RawAnswer after = s.Get();
  ASSERT_EQ(after.status, 200);
  EXPECT_EQ(std::vector<uint8_t>(after.body.begin(), after.body.end()), before);
  EXPECT_EQ(StatsOf(s, kUuidA).uploads, 1u);
  EXPECT_EQ(StatsOf(s, kUuidA).accepted, 2u);
  EXPECT_EQ(StatsOf(s, kUuidB).accepted, 1u);
  // The reloaded bests still decide: the higher record is no improvement.
  ASSERT_EQ(s.Post(kUuidA, BodyWith({{40, high}})).status, 200);
  EXPECT_EQ(RecordAt(s->CurrentTable(), 40), low);
}

TEST(ServerScores, RacingContributorsTheLowerWinsWhateverTheOrder) {
  TestServer s("127.0.1.13");
  ASSERT_TRUE(s.started());
  for (uint32_t tile = 50; tile < 70; ++tile) {
    const auto [low, high] = LowerAndHigher(tile);
    // Alternate which contributor holds the lower record and who starts first.
    const bool aLow = tile % 2 == 0;
    const auto bodyA = BodyWith({{tile, aLow ? low : high}});
    const auto bodyB = BodyWith({{tile, aLow ? high : low}});
    int statusA = 0, statusB = 0;
    std::thread ta([&] { statusA = s.Post(kUuidA, bodyA).status; });
    std::thread tb([&] { statusB = s.Post(kUuidB, bodyB).status; });
    ta.join();
    tb.join();
    ASSERT_EQ(statusA, 200);
    ASSERT_EQ(statusB, 200);
    EXPECT_EQ(RecordAt(s->CurrentTable(), tile), low) << "tile " << tile;
  }
  // Whoever came second with the higher record gained nothing; the lower
  // records were all accepted, one per tile.
  const auto a = StatsOf(s, kUuidA), b = StatsOf(s, kUuidB);
  EXPECT_GE(a.accepted, 10u);
  EXPECT_GE(b.accepted, 10u);
  EXPECT_LE(a.accepted + b.accepted, 40u);
  EXPECT_EQ(a.rejected + b.rejected, 0u);
}

}  // namespace
}  // namespace tb::testing

namespace tb::testing {
namespace {

// Forged claims cost a rescoring each: an upload stops being checked after
// a few, and a contributor whose allowance is used up is refused on its
// head, whichever Uuid it sends from the same address.
TEST(ServerScores, ForgedClaimsAreBoundedPerUploadAndPerMinute) {
  server::ServerOptions o;
  o.maxForgedPerUpload = 8;
  o.forgedPerMinute = 16;
  TestServer s("127.0.1.17", o);
  ASSERT_TRUE(s.started());
  std::vector<uint8_t> body = EmptyBody();
  for (uint32_t tile = 10; tile < 30; ++tile) {
    TileRecord forged = ScoredRecord(tile, 0, {0, 0, 0}, {uint16_t(tile + 1), 0, 0, 0});
    forged.score -= 1;
    EncodeRecord(forged, body.data() + tile * kRecordBytes);
  }
  const TileRecord honest = ScoredRecord(5, 0, {0, 0, 0}, {3, 0, 0, 0});
  EncodeRecord(honest, body.data() + 5 * kRecordBytes);

  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(s.Post(kUuidA, body).status, 200);
    const auto lines = s.LogLines();
    EXPECT_NE(lines.back().find("rejected=20 "), std::string::npos) << lines.back();
  }
  EXPECT_EQ(RecordAt(s->CurrentTable(), 5), honest);
  // 16 forged claims checked: the allowance is used up, for this Uuid and
  // for any other from the same address; downloads go on.
  EXPECT_EQ(s.Post(kUuidA, body).status, 429);
  EXPECT_EQ(s.Post(kUuidB, EmptyBody()).status, 429);
  EXPECT_EQ(s.Get().status, 200);
  EXPECT_EQ(StatsOf(s, kUuidA).uploads, 2u);
  EXPECT_EQ(StatsOf(s, kUuidA).rejected, 40u);
}

TEST(ServerScores, ReviewStopsScoringAfterTheForgedBound) {
  std::vector<uint8_t> body = EmptyBody();
  for (uint32_t tile = 10; tile < 30; ++tile) {
    TileRecord forged = ScoredRecord(tile, 0, {0, 0, 0}, {uint16_t(tile + 1), 0, 0, 0});
    forged.score -= 1;
    EncodeRecord(forged, body.data() + tile * kRecordBytes);
  }
  const TileRecord honest = ScoredRecord(5, 0, {0, 0, 0}, {3, 0, 0, 0});
  EncodeRecord(honest, body.data() + 5 * kRecordBytes);
  RecordTable bests;
  FillEmpty(bests);
  const server::Review review = server::ReviewUpload(
      std::span<const uint8_t, kRecordTableBytes>(body.data(), kRecordTableBytes), bests,
      *SharedVerifier(), 8);
  EXPECT_EQ(review.forged, 8u);
  EXPECT_EQ(review.unchecked, 12u);
  EXPECT_EQ(review.rejected(), 20u);
  ASSERT_EQ(review.verified.size(), 1u);  // the honest claim before them is taken
  EXPECT_EQ(review.verified[0].tile, 5u);
}

}  // namespace
}  // namespace tb::testing
