// The window's measures of a wrong breakdown: what TileSuspicions sends
// and keeps as records change and answers come back (late, twice, for a
// record that is gone), the status bar's count, and the background scan
// (its verdicts are the core's measure, a tile asked twice is measured
// once for its latest record, a change goes ahead of the backlog).
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>

#include "imaging/suspicion.h"
#include "ui/status_fields.h"
#include "ui/suspicion_scan.h"
#include "ui/tile_suspicions.h"

namespace {

using namespace tb::ui;

tb::RecordTable ScoredAt(std::initializer_list<uint32_t> tiles) {
  tb::RecordTable t{};
  tb::FillEmpty(t);
  for (uint32_t tile : tiles) t[tile].score = 100 + tile;
  return t;
}

TEST(TileSuspicions, SendsChangedRecordsAndKeepsTheAnswersForTheLastSent) {
  tb::RecordTable t = ScoredAt({3, 4, 5});
  TileSuspicions s;
  EXPECT_FALSE(s.FirstPassDone());
  // The first time every evaluated tile; a record never evaluated has no
  // measure to wait for.
  EXPECT_EQ(s.Ask(t), (std::vector<uint32_t>{3, 4, 5}));
  EXPECT_EQ(s.Waiting(), 3u);
  EXPECT_EQ(s.Ask(t), std::vector<uint32_t>{});
  ASSERT_TRUE(s.Answer(3, t[3], 20.0));
  ASSERT_TRUE(s.Answer(4, t[4], tb::kNeedsPerson));
  EXPECT_FALSE(s.Answer(4, t[4], 1.0));  // answered already
  EXPECT_FALSE(s.Answer(7, t[7], 1.0));  // never sent
  EXPECT_EQ(s.NeedPerson(), 2u);
  EXPECT_EQ(s.Waiting(), 1u);
  EXPECT_FALSE(s.FirstPassDone());

  // 5 changes twice while it waits: only the last record's answer counts.
  const tb::TileRecord first = t[5];
  t[5].ranks[1] = 7;
  EXPECT_EQ(s.Ask(t), std::vector<uint32_t>{5});
  EXPECT_EQ(s.Waiting(), 1u);
  EXPECT_FALSE(s.Answer(5, first, 30.0));
  EXPECT_FALSE(s.Of(5));
  // 3 changes: its measure stands, and counts, until the new one arrives.
  t[3].ranks[0] = 2;
  EXPECT_EQ(s.Ask(t), std::vector<uint32_t>{3});
  EXPECT_EQ(s.Of(3), 20.0);
  EXPECT_EQ(s.NeedPerson(), 2u);
  ASSERT_TRUE(s.Answer(3, t[3], 1.5));
  // Not measurable (an image missing): no measure.
  ASSERT_TRUE(s.Answer(5, t[5], std::nullopt));
  EXPECT_EQ(s.NeedPerson(), 1u);
  EXPECT_EQ(s.Waiting(), 0u);
  EXPECT_TRUE(s.FirstPassDone());

  // A record that loses its score loses its measure at once, waiting or
  // not, and is not sent.
  t[4].score = tb::EmptyScore;
  t[6].score = 9;
  EXPECT_EQ(s.Ask(t), std::vector<uint32_t>{6});
  t[6].score = tb::EmptyScore;
  EXPECT_EQ(s.Ask(t), std::vector<uint32_t>{});
  EXPECT_FALSE(s.Of(4));
  EXPECT_EQ(s.NeedPerson(), 0u);
  EXPECT_EQ(s.Waiting(), 0u);
}

TEST(StatusFields, SuspectsCount) {
  EXPECT_EQ(SuspectsText(12, 0, true), "подозрительных: 12");
  EXPECT_EQ(SuspectsText(0, 8701, false), "подозрительных: 0 (проверка: 0 %)");
  EXPECT_EQ(SuspectsText(3, 5743, false), "подозрительных: 3 (проверка: 33 %)");
  // Rounded down: never 100 % before the end.
  EXPECT_EQ(SuspectsText(3, 1, false), "подозрительных: 3 (проверка: 99 %)");
  // The field follows the measures; the widest text is the longest.
  tb::RecordTable t = ScoredAt({1, 2});
  TileSuspicions s;
  s.Ask(t);
  ASSERT_TRUE(s.Answer(1, t[1], 9.0));
  ASSERT_TRUE(s.Answer(2, t[2], 2.0));
  EXPECT_EQ(RecordStatusText(kSuspectsField, t, 0, s), "подозрительных: 1");
  EXPECT_EQ(WidestStatusText(kSuspectsField), "подозрительных: 8701 (проверка: 99 %)");
}

// A scan over made-up images: the ranking is all zeros, so every slot's
// candidate is candidate 0; tile 1 is that candidate (a right one-layer
// breakdown), tile 2 something else, tile 3 has no image. The loader of
// tile 0 holds its worker until the test lets it go.
struct ScanFixture {
  tb::NearestTable nearest;
  tb::RgbImage candidate{8, 8}, other{8, 8};
  tb::AssetViews assets;
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();

  ScanFixture() {
    for (size_t i = 0; i < candidate.rgb.size(); ++i) {
      candidate.rgb[i] = uint8_t(40 + i % 7 * 20);
      other.rgb[i] = uint8_t(i * 37 % 251);
    }
    assets.candidates[0] = candidate.view();
  }

  SuspicionScan::Source Source() {
    SuspicionScan::Source s;
    s.nearest = &nearest;
    s.assets = assets;
    s.target = [this](uint32_t tile) -> tb::Result<tb::RgbImage> {
      if (tile == 0) {
        entered.set_value();
        released.wait();
      }
      if (tile == 3) return tb::Failure{tb::Error::NotFound, "no image"};
      return tile == 2 ? other : candidate;
    };
    return s;
  }
};

tb::TileRecord Scored(uint32_t score) {
  tb::TileRecord r;
  r.score = score;
  return r;
}

TEST(SuspicionScan, MeasuresTheLatestRecordOfEachTileChangesFirst) {
  ScanFixture f;
  std::atomic<int> told{0};
  SuspicionScan scan(f.Source(), 1, [&] { ++told; });
  scan.Ask({{0, Scored(1)}});
  f.entered.get_future().wait();  // the worker holds tile 0
  scan.Ask({{1, Scored(1)}, {2, Scored(1)}, {3, Scored(1)}});
  scan.Ask({{2, Scored(2)}});        // still waiting: measured once, for this record
  scan.Ask({{9, Scored(1)}}, true);  // ahead of the backlog
  f.release.set_value();
  scan.WaitIdle();
  EXPECT_GE(told.load(), 1);

  const auto verdicts = scan.Take();
  std::vector<uint32_t> order;
  std::map<uint32_t, SuspicionScan::Verdict> byTile;
  for (const auto& v : verdicts) {
    order.push_back(v.tile);
    byTile[v.tile] = v;
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{0, 9, 1, 2, 3}));
  EXPECT_EQ(byTile[2].record, Scored(2));
  EXPECT_EQ(byTile[1].suspicion, 0.0);
  const auto layers = tb::ResolveTileLayers(f.nearest, 2, Scored(2));
  EXPECT_EQ(byTile[2].suspicion, tb::SuspicionOf(layers, f.assets, f.other.view()));
  EXPECT_GT(*byTile[2].suspicion, 0.0);
  EXPECT_FALSE(byTile[3].suspicion);
  EXPECT_TRUE(scan.Take().empty());
}

}  // namespace
