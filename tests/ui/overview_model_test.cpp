// The overview's model: order, filters, the selection across changes of
// the records, the order and filter that read the measures of a wrong
// breakdown, the keys on the grid, the cells' captions and bands, and the
// thumbnail cache.
#include "ui/overview_model.h"

#include <gtest/gtest.h>

#include "imaging/suspicion.h"

namespace {

using namespace tb::ui;

// No tile measured yet: the orders and filters that read no measure.
const TileSuspicions kUnmeasured;

tb::RecordTable Scored() {
  tb::RecordTable t{};
  for (uint32_t i = 0; i < tb::kTileCount; ++i) t[i].score = 0;
  t[10].score = 500;
  t[20].score = tb::EmptyScore;
  t[30].score = 500;
  t[40].score = 7;
  return t;
}

std::vector<uint32_t> Head(const OverviewModel& m, size_t n) {
  return {m.Tiles().begin(), m.Tiles().begin() + std::ptrdiff_t(std::min(n, m.Tiles().size()))};
}

TEST(OverviewModel, OrdersAndFilters) {
  const tb::RecordTable opened = Scored();
  tb::RecordTable now = opened;
  now[40].ranks[0] = 3;  // changed, same score
  now[50].score = 9;     // changed score
  OverviewModel m(opened);
  struct Case {
    OverviewOrder order;
    OverviewFilter filter;
    std::vector<uint32_t> head;
    size_t size;
  } cases[] = {
      // Worst first: no breakdown above every score, ties by number.
      {OverviewOrder::WorstFirst, OverviewFilter::All, {20, 10, 30, 50, 40, 0, 1}, tb::kTileCount},
      {OverviewOrder::ByNumber, OverviewFilter::All, {0, 1, 2}, tb::kTileCount},
      {OverviewOrder::WorstFirst, OverviewFilter::NotExact, {20, 10, 30, 50, 40}, 5},
      {OverviewOrder::ByNumber, OverviewFilter::NotExact, {10, 20, 30, 40, 50}, 5},
      {OverviewOrder::WorstFirst, OverviewFilter::Unexplained, {20}, 1},
      {OverviewOrder::ByNumber, OverviewFilter::Changed, {40, 50}, 2},
      {OverviewOrder::WorstFirst, OverviewFilter::Changed, {50, 40}, 2},
  };
  for (const Case& c : cases) {
    m.SetOrder(c.order);
    m.SetFilter(c.filter);
    m.Update(now, kUnmeasured);
    EXPECT_EQ(Head(m, c.head.size()), c.head) << int(c.order) << " " << int(c.filter);
    EXPECT_EQ(m.Tiles().size(), c.size) << int(c.order) << " " << int(c.filter);
  }
}

TEST(OverviewModel, TheSelectionFollowsItsTileAndStaysInPlaceWhenItLeaves) {
  tb::RecordTable t = Scored();
  OverviewModel m(t);
  m.SetFilter(OverviewFilter::NotExact);
  m.Update(t, kUnmeasured);
  EXPECT_EQ(m.SelectedTile(), 20u);  // the worst, first
  m.Select(2);
  EXPECT_EQ(m.SelectedTile(), 30u);
  t[30].score = 1;  // improved: moves down the order, still selected
  m.Update(t, kUnmeasured);
  EXPECT_EQ(m.Tiles(), (std::vector<uint32_t>{20, 10, 40, 30}));
  EXPECT_EQ(m.Selected(), 3u);
  t[30].score = 0;  // exact: leaves the list; the cell at its place is taken
  m.Update(t, kUnmeasured);
  EXPECT_EQ(m.SelectedTile(), 40u);
  for (uint32_t tile : {10u, 20u, 40u}) t[tile].score = 0;
  m.Update(t, kUnmeasured);
  EXPECT_TRUE(m.Tiles().empty());
  EXPECT_FALSE(m.SelectedTile());
  m.Move(OverviewKey::Down);
  EXPECT_FALSE(m.SelectedTile());
  t[7].score = 3;
  m.Update(t, kUnmeasured);
  EXPECT_EQ(m.SelectedTile(), 7u);
}

// Measures for some of Scored()'s tiles: sent with the records of `table`
// and answered as given; the other tiles stay waiting.
TileSuspicions Measured(const tb::RecordTable& table,
                        std::initializer_list<std::pair<uint32_t, double>> values) {
  TileSuspicions s;
  s.Ask(table);
  for (const auto& [tile, value] : values) EXPECT_TRUE(s.Answer(tile, table[tile], value));
  return s;
}

TEST(OverviewModel, MostSuspiciousFirstAndNeedPerson) {
  tb::RecordTable t = Scored();
  t[5].score = 3;
  // 30 and 5 tie (by number), 40 is just under the threshold, 0 and 1 are
  // exact and measured as such; 10 (500), 20 (no breakdown) and every other
  // tile are still waiting.
  const TileSuspicions s = Measured(
      t, {{30, 20.0}, {5, 20.0}, {40, tb::kNeedsPerson}, {7, tb::kNeedsPerson - 0.01}, {0, 0.0}});
  OverviewModel m(t);
  m.SetOrder(OverviewOrder::MostSuspiciousFirst);
  m.Update(t, s);
  // The measured by their measure, then the rest worst first: the tile
  // without a breakdown, 10 (500), then the exact ones by number.
  EXPECT_EQ(Head(m, 9), (std::vector<uint32_t>{5, 30, 40, 7, 0, 20, 10, 1, 2}));
  EXPECT_EQ(m.Tiles().size(), tb::kTileCount);
  EXPECT_TRUE(m.UsesSuspicions());

  m.SetFilter(OverviewFilter::NeedPerson);
  m.Update(t, s);
  EXPECT_EQ(m.Tiles(), (std::vector<uint32_t>{5, 30, 40}));
  m.SetOrder(OverviewOrder::ByNumber);
  m.Update(t, s);
  EXPECT_EQ(m.Tiles(), (std::vector<uint32_t>{5, 30, 40}));
  EXPECT_TRUE(m.UsesSuspicions());
  m.SetFilter(OverviewFilter::All);
  EXPECT_FALSE(m.UsesSuspicions());
}

// A tile edited while the overview shows it keeps its place until its new
// record has been measured: the selection does not jump away and back.
TEST(OverviewModel, AMeasureStandsUntilTheNewRecordsArrives) {
  tb::RecordTable t = Scored();
  TileSuspicions s = Measured(t, {{10, 30.0}, {30, 12.0}, {40, 1.0}});
  OverviewModel m(t);
  m.SetOrder(OverviewOrder::MostSuspiciousFirst);
  m.SetFilter(OverviewFilter::NeedPerson);
  m.Update(t, s);
  ASSERT_EQ(m.Tiles(), (std::vector<uint32_t>{10, 30}));
  m.Select(0);
  const tb::TileRecord before = t[10];
  t[10].ranks[0] = 9;
  t[10].score = 400;
  EXPECT_EQ(s.Ask(t), std::vector<uint32_t>{10});
  m.Update(t, s);
  EXPECT_EQ(m.Tiles(), (std::vector<uint32_t>{10, 30}));
  EXPECT_EQ(m.SelectedTile(), 10u);
  // The old record's measure, late, is not taken for the new one.
  EXPECT_FALSE(s.Answer(10, before, 2.0));
  EXPECT_EQ(s.Of(10), 30.0);
  ASSERT_TRUE(s.Answer(10, t[10], 2.0));
  m.Update(t, s);
  EXPECT_EQ(m.Tiles(), std::vector<uint32_t>{30});
  EXPECT_EQ(m.SelectedTile(), 30u);
}

// 23 cells in rows of 5 (rows 0..4, the last holding 3), 2 rows on screen.
TEST(OverviewModel, KeysMoveTheSelectionAndKeepItInSight) {
  tb::RecordTable t{};
  for (auto& r : t) r.score = 0;
  for (uint32_t i = 0; i < 23; ++i) t[i].score = 1;
  OverviewModel m(t);
  m.SetOrder(OverviewOrder::ByNumber);
  m.SetFilter(OverviewFilter::NotExact);
  m.Update(t, kUnmeasured);
  m.SetLayout(5, 2);
  ASSERT_EQ(m.Rows(), 5u);
  struct Step {
    OverviewKey key;
    size_t selected, firstRow;
  } steps[] = {
      {OverviewKey::Left, 0, 0},      {OverviewKey::Up, 0, 0},
      {OverviewKey::Right, 1, 0},     {OverviewKey::Down, 6, 0},
      {OverviewKey::Down, 11, 1},     {OverviewKey::PageDown, 21, 3},
      {OverviewKey::Down, 21, 3},     {OverviewKey::Right, 22, 3},
      {OverviewKey::Right, 22, 3},    {OverviewKey::Up, 17, 3},
      {OverviewKey::PageUp, 7, 1},    {OverviewKey::PageUp, 2, 0},
      {OverviewKey::End, 22, 3},      {OverviewKey::Home, 0, 0},
      {OverviewKey::PageDown, 10, 2}, {OverviewKey::PageDown, 20, 3},
      {OverviewKey::PageDown, 20, 3},
  };
  for (const Step& s : steps) {
    m.Move(s.key);
    EXPECT_EQ(m.Selected(), s.selected) << int(s.key);
    EXPECT_EQ(m.FirstRow(), s.firstRow) << int(s.key);
  }
  // A wider window: fewer rows, the scroll position clamped.
  m.SetLayout(10, 2);
  EXPECT_EQ(m.Rows(), 3u);
  EXPECT_EQ(m.FirstRow(), 1u);
  m.ScrollTo(99);
  EXPECT_EQ(m.FirstRow(), 1u);
}

TEST(OverviewModel, CaptionsAndBands) {
  struct Case {
    uint32_t score;
    int side;
    const char* caption;
    ErrorBand band;
  } cases[] = {
      {tb::EmptyScore, 64, "12 · нет разбора", ErrorBand::Unexplained},
      {0, 64, "12 · точно", ErrorBand::Exact},
      {4096 * 8, 64, "12 · 8.00", ErrorBand::Small},
      {4096 * 8 + 1, 64, "12 · 8.00", ErrorBand::Large},
      {1, 64, "12 · 0.00", ErrorBand::Small},
      {900, 4, "12 · 56.25", ErrorBand::Large},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CellCaption(12, c.score, c.side), c.caption) << c.score;
    EXPECT_EQ(BandOf(c.score, c.side), c.band) << c.score;
  }
}

TEST(ThumbnailCache, KeepsTheMostRecentlyUsedForTheRecordsTheyShow) {
  ThumbnailCache<int> cache(2);
  tb::TileRecord a{}, b{};
  b.ranks[2] = 5;
  cache.Insert(1, a, 10);
  cache.Insert(2, a, 20);
  ASSERT_NE(cache.Find(1, a), nullptr);  // 1 is now the most recent
  cache.Insert(3, a, 30);                // 2 goes
  EXPECT_EQ(cache.Find(2, a), nullptr);
  ASSERT_NE(cache.Find(1, a), nullptr);
  EXPECT_EQ(*cache.Find(1, a), 10);
  // Another record (another score too: the caption shows it) is another
  // picture, and the stale one is dropped.
  tb::TileRecord rescored = a;
  rescored.score = 77;
  EXPECT_NE(cache.Find(3, a), nullptr);
  EXPECT_EQ(cache.Find(3, rescored), nullptr);
  EXPECT_EQ(cache.Find(3, b), nullptr);
  EXPECT_EQ(cache.Size(), 1u);
  cache.Insert(3, b, 31);
  EXPECT_EQ(*cache.Find(3, b), 31);
  cache.SetCapacity(1);
  EXPECT_EQ(cache.Size(), 1u);
  EXPECT_NE(cache.Find(3, b), nullptr);
}

}  // namespace
