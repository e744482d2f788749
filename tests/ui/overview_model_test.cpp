// The overview's model: order, filters, the selection across changes of
// the records, the keys on the grid, the cells' captions and bands, and
// the thumbnail cache.
#include "ui/overview_model.h"

#include <gtest/gtest.h>

namespace {

using namespace tb::ui;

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
    m.Update(now);
    EXPECT_EQ(Head(m, c.head.size()), c.head) << int(c.order) << " " << int(c.filter);
    EXPECT_EQ(m.Tiles().size(), c.size) << int(c.order) << " " << int(c.filter);
  }
}

TEST(OverviewModel, TheSelectionFollowsItsTileAndStaysInPlaceWhenItLeaves) {
  tb::RecordTable t = Scored();
  OverviewModel m(t);
  m.SetFilter(OverviewFilter::NotExact);
  m.Update(t);
  EXPECT_EQ(m.SelectedTile(), 20u);  // the worst, first
  m.Select(2);
  EXPECT_EQ(m.SelectedTile(), 30u);
  t[30].score = 1;  // improved: moves down the order, still selected
  m.Update(t);
  EXPECT_EQ(m.Tiles(), (std::vector<uint32_t>{20, 10, 40, 30}));
  EXPECT_EQ(m.Selected(), 3u);
  t[30].score = 0;  // exact: leaves the list; the cell at its place is taken
  m.Update(t);
  EXPECT_EQ(m.SelectedTile(), 40u);
  for (uint32_t tile : {10u, 20u, 40u}) t[tile].score = 0;
  m.Update(t);
  EXPECT_TRUE(m.Tiles().empty());
  EXPECT_FALSE(m.SelectedTile());
  m.Move(OverviewKey::Down);
  EXPECT_FALSE(m.SelectedTile());
  t[7].score = 3;
  m.Update(t);
  EXPECT_EQ(m.SelectedTile(), 7u);
}

// 23 cells in rows of 5 (rows 0..4, the last holding 3), 2 rows on screen.
TEST(OverviewModel, KeysMoveTheSelectionAndKeepItInSight) {
  tb::RecordTable t{};
  for (auto& r : t) r.score = 0;
  for (uint32_t i = 0; i < 23; ++i) t[i].score = 1;
  OverviewModel m(t);
  m.SetOrder(OverviewOrder::ByNumber);
  m.SetFilter(OverviewFilter::NotExact);
  m.Update(t);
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
