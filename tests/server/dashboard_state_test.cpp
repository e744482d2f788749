// The dashboard's figures: totals, holders, leaderboard order, history
// thinning, and that a state seeded from the database equals the one
// built upload by upload.
#include "server/dashboard_state.h"

#include <gtest/gtest.h>

#include "server/dashboard_api.h"

namespace tb::testing {
namespace {

using server::DashboardSeed;
using server::DashboardState;
using server::UploadEntry;

// The three ids differ as whole strings, while the pages print only the first group of eight
// characters. kA and kC share that group, so a state that grouped people by label would merge them
// and fail the totals below.
constexpr const char* kA = "0123ABCD-89ABCDEF-00000000-FFFFFFFF";
constexpr const char* kB = "FEDCBA98-76543210-11111111-22222222";
constexpr const char* kC = "0123ABCD-00000000-00000000-00000001";  // same label as kA

// Sets the score directly instead of computing it from the ranks, so a test can give a tile
// whatever figure it needs.
TileRecord WithScore(uint32_t score, uint16_t rank = 0) {
  TileRecord r;
  r.ranks[0] = rank;
  r.score = score;
  return r;
}

// An empty tileScores list gives an upload that changed no tile. The pairs keep their order in
// changes, which matters for the order of the latest tiles.
UploadEntry Upload(const char* uuid, int64_t ms,
                   std::initializer_list<std::pair<uint32_t, uint32_t>> tileScores) {
  UploadEntry u;
  u.uuid = uuid;
  u.receivedMs = ms;
  for (auto [tile, score] : tileScores) u.changes.push_back({tile, WithScore(score)});
  return u;
}

RecordTable EmptyTable() {
  RecordTable t;
  FillEmpty(t);
  return t;
}

// The uploads as the database records them, for a state seeded from it.
DashboardSeed SeedOf(const std::vector<UploadEntry>& uploads, RecordTable& served) {
  DashboardSeed seed;
  // Tiles no upload touches must read as empty, whatever the caller's table held before.
  FillEmpty(served);
  // Keyed by uuid and by tile, so repeated uploads and replaced bests fold into one seed entry
  // each.
  std::map<std::string, DashboardSeed::Contributor> totals;
  std::map<uint32_t, DashboardSeed::Holder> holders;
  for (const UploadEntry& u : uploads) {
    auto& c = totals[u.uuid];
    c.uuid = u.uuid;
    ++c.uploads;
    // Counts each change, even one beaten later: kA keeps 3 although kB takes two of those tiles.
    c.accepted += u.changes.size();
    c.lastUploadMs = u.receivedMs;
    ++seed.uploads;
    for (const auto& ch : u.changes) {
      // The last upload in the list wins, so uploads must come oldest first. Tile 1 ends at 40
      // with kB as holder, while the history keeps both its 50 and its 40.
      served[ch.tile] = ch.record;
      holders[ch.tile] = {ch.tile, u.uuid, u.receivedMs};
      seed.history.push_back({ch.tile, ch.record.score, u.receivedMs});
    }
  }
  for (auto& [k, c] : totals) seed.contributors.push_back(c);
  for (auto& [k, h] : holders) seed.holders.push_back(h);
  return seed;
}

// Tiles 1 and 3 are each improved once by another contributor, and the third upload changes
// nothing.
const std::vector<UploadEntry> kUploads = {
    Upload(kA, 1000, {{1, 50}, {2, 0}, {3, 7}}),
    Upload(kB, 2000, {{1, 40}, {4, 0}}),
    Upload(kB, 3000, {}),
    Upload(kC, 4000, {{5, 9}}),
    Upload(kB, 5000, {{3, 6}}),
};

TEST(DashboardState, CountsTotalsHoldersAndOrdersTheLeaderboard) {
  DashboardState s(EmptyTable(), DashboardSeed{});
  EXPECT_EQ(server::StatusJson(s.Figures()),
            R"({"tiles":8701,"evaluated":0,"exact":0,"scoreSum":0,"uploads":0,"contributors":0,)"
            R"("updated":null})");
  s.Apply(kUploads);
  const auto f = s.Figures();
  EXPECT_EQ(f.evaluated, 5u);  // tiles 1..5
  // Exact means score 0: tiles 2 and 4.
  EXPECT_EQ(f.exact, 2u);
  EXPECT_EQ(f.scoreSum, 40u + 0 + 6 + 0 + 9);
  // The upload without changes counts too.
  EXPECT_EQ(f.uploads, 5u);
  EXPECT_EQ(f.contributors, 3u);
  EXPECT_EQ(f.updatedMs, 5000);

  // B holds 1, 3 and 4; A holds 2; C (labelled like A) holds 5. A and C
  // tie on tiles held; C has fewer improvements.
  EXPECT_EQ(server::LeaderboardJson(s.Leaderboard()),
            R"([{"contributor":"FEDCBA98","tilesHeld":3,"improvements":3,"exact":1,)"
            R"("lastUpload":"1970-01-01T00:00:05Z"},)"
            R"({"contributor":"0123ABCD","tilesHeld":1,"improvements":3,"exact":1,)"
            R"("lastUpload":"1970-01-01T00:00:01Z"},)"
            R"({"contributor":"0123ABCD","tilesHeld":1,"improvements":1,"exact":0,)"
            R"("lastUpload":"1970-01-01T00:00:04Z"}])");

  const auto tile1 = s.Tile(1);
  EXPECT_EQ(tile1.holder, "FEDCBA98");
  EXPECT_EQ(tile1.sinceMs, 2000);
  EXPECT_FALSE(s.Tile(6).held());

  // Worst first (ties: lower tile first); latest changes newest first.
  std::vector<uint32_t> worst, latest;
  for (const auto& t : s.Worst(3)) worst.push_back(t.tile);
  for (const auto& t : s.Latest()) latest.push_back(t.tile);
  EXPECT_EQ(worst, (std::vector<uint32_t>{1, 5, 3}));
  // Tiles 4 and 1 came in one upload, and the later change in it ranks as newer. Tiles 1 and 3
  // appear once, at their newest change.
  EXPECT_EQ(latest, (std::vector<uint32_t>{3, 5, 4, 1, 2}));
}

TEST(DashboardState, HistoryIsThinnedEvenlyAndKeepsTheLast) {
  DashboardState s(EmptyTable(), DashboardSeed{});
  // One new tile a second, so the history has ten entries at seconds 1 to 10.
  for (uint32_t i = 0; i < 10; ++i) s.Apply({{Upload(kA, 1000 * (i + 1), {{i, 100 + i}})}});
  auto times = [&](size_t points) {
    std::vector<int64_t> out;
    for (const auto& p : s.History(points)) out.push_back(p.timeMs / 1000);
    return out;
  };
  // The expected picks match index k * 9 / (points - 1) rounded down. For 7 points that is 0, 1,
  // 3, 4, 6, 7, 9, hence seconds 1, 2, 4, 5, 7, 8, 10. One point gives the last entry, and asking
  // for more than ten adds none.
  struct Case {
    size_t points;
    std::vector<int64_t> times;
  } cases[] = {
      {1, {10}},
      {2, {1, 10}},
      {4, {1, 4, 7, 10}},
      {7, {1, 2, 4, 5, 7, 8, 10}},
      {10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {2000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  for (const auto& c : cases) EXPECT_EQ(times(c.points), c.times) << c.points << " points";
  const auto last = s.History(1).front();
  EXPECT_EQ(last.evaluated, 10u);
  // Each entry carries running totals, here 100 + 101 + ... + 109.
  EXPECT_EQ(last.scoreSum, 1045u);
  EXPECT_EQ(server::HistoryJson(s.History(1)),
            R"([{"time":"1970-01-01T00:00:10Z","exact":0,"evaluated":10,"scoreSum":1045}])");
}

TEST(DashboardState, SeededFromTheDatabaseEqualsBuiltUploadByUpload) {
  DashboardState live(EmptyTable(), DashboardSeed{});
  live.Apply(kUploads);
  RecordTable served;
  // SeedOf also fills served, so it must run before seeded is built from both.
  const DashboardSeed seed = SeedOf(kUploads, served);
  DashboardState seeded(served, seed);
  EXPECT_EQ(server::StatusJson(seeded.Figures()), server::StatusJson(live.Figures()));
  EXPECT_EQ(server::LeaderboardJson(seeded.Leaderboard()),
            server::LeaderboardJson(live.Leaderboard()));
  EXPECT_EQ(server::HistoryJson(seeded.History(100)), server::HistoryJson(live.History(100)));
  EXPECT_EQ(server::GalleryJson(seeded.Worst(48), seeded.Latest()),
            server::GalleryJson(live.Worst(48), live.Latest()));
  // And both go on alike.
  const std::vector<UploadEntry> more = {Upload(kA, 6000, {{4, 0}, {1, 1}})};
  // kB made the last change to both tiles, so this upload also tests that the seeded holders and
  // totals carry on correctly.
  live.Apply(more);
  seeded.Apply(more);
  EXPECT_EQ(server::LeaderboardJson(seeded.Leaderboard()),
            server::LeaderboardJson(live.Leaderboard()));
}

TEST(DashboardState, LatestKeepsEachTileOnceAndAtMost48) {
  DashboardState s(EmptyTable(), DashboardSeed{});
  for (uint32_t i = 0; i < 60; ++i) s.Apply({{Upload(kA, i, {{i, 1000 - i}})}});
  // Tile 30 is already among the latest 48, so it must move to the front and not be listed twice.
  s.Apply({{Upload(kB, 100, {{30, 5}})}});
  const auto latest = s.Latest();
  ASSERT_EQ(latest.size(), 48u);
  EXPECT_EQ(latest[0].tile, 30u);
  EXPECT_EQ(latest[1].tile, 59u);
  EXPECT_EQ(latest[47].tile, 12u);  // 30, then 59..12 without it
}

TEST(DashboardApi, TileRecordIsDecoded) {
  TileRecord r;
  r.setLayerCountIndex(2);
  r.setPermutationIndex(5);
  // The bits add up to 0x35, the 53 shown as index. The low two bits count quarter turns: 1 gives
  // 90 and 3 gives 270.
  r.masks[0].value = 0x20 | 0x10 | 0x04 | 1;  // diagonal, second set inverted, 90
  r.masks[1].value = 0x40 | 3;                // half, first set, 270
  r.ranks = {1, 2, 3, 1067};
  r.score = 77;
  server::TileBest t{42, r, "ABCDEF01", 1000};
  // The record is the 16 bytes in hex. The first, 0x16, is layer index 2 plus permutation 5
  // shifted left by two. Ranks and score are little-endian, so 1067 (0x042b) reads 2b04 and 77
  // reads 4d000000. Layer index 2 means three layers, listed with two masks.
  EXPECT_EQ(
      server::TileJson(t),
      R"({"tile":42,"score":77,"holder":"ABCDEF01","since":"1970-01-01T00:00:01Z",)"
      R"("record":"163543000100020003002b044d000000","layers":3,"permutation":5,"masks":[)"
      R"({"shape":"Диагональ","set":"Орсан INV","rotation":90,"index":53},)"
      R"({"shape":"Половина","set":"Тавель","rotation":270,"index":67}],"ranks":[1,2,3,1067]})");
}

}  // namespace
}  // namespace tb::testing
