// Status bar counts, the unexplained-tile search and the tile number parse.
#include "ui/table_scan.h"

#include <gtest/gtest.h>

namespace {

using namespace tb::ui;

// Score 0 counts as exact and is skipped by NextUnexplained, so each test changes only the records
// that should stand out.
tb::RecordTable AllExact() {
  tb::RecordTable t{};
  for (auto& r : t) r.score = 0;
  return t;
}

TEST(TableScan, CountsExactAndExplainedRecords) {
  tb::RecordTable t = AllExact();
  t[0].score = tb::EmptyScore;
  t[1].score = 17;
  t[8700].score = tb::EmptyScore;
  // Three of the 8701 scores are not 0, so 8698 are exact; the 17 still counts as explained, which
  // leaves out only the two empty ones: 8699.
  const TableProgress p = CountProgress(t);
  EXPECT_EQ(p.exact, 8698u);
  EXPECT_EQ(p.explained, 8699u);
  EXPECT_EQ(ProgressText(p), "Точно: 8698 · С разбором: 8699 · Всего: 8701");
  EXPECT_EQ(ScoreText(tb::EmptyScore), "не оценён");
  EXPECT_EQ(ScoreText(0), "Ошибка: 0");
  EXPECT_EQ(ScoreText(123456), "Ошибка: 123456");
}

TEST(TableScan, NextUnexplainedWrapsAround) {
  tb::RecordTable t = AllExact();
  EXPECT_FALSE(NextUnexplained(t, 10, true));
  t[10].score = 5;  // only the tile itself: found after a full turn
  EXPECT_EQ(NextUnexplained(t, 10, true), 10u);
  t[3].score = tb::EmptyScore;
  t[8000].score = 1;
  // Tiles 3, 10 and 8000 are now unexplained. The starting tile comes last in the turn, so 3
  // forward gives 10, and 8000 forward wraps past 8700 to 3.
  struct Case {
    uint32_t from;
    bool forward;
    uint32_t want;
  } cases[] = {{0, true, 3},    {3, true, 10},      {10, true, 8000}, {8000, true, 3},
               {8700, true, 3}, {3, false, 8000},   {0, false, 8000}, {8000, false, 10},
               {9, false, 3},   {8700, false, 8000}};
  for (const Case& c : cases)
    EXPECT_EQ(NextUnexplained(t, c.from, c.forward), c.want) << c.from << " " << c.forward;
}

TEST(TableScan, TileNumbers) {
  // Outer spaces and leading zeros are accepted. 8701 is the first number past the table, and
  // 99999999999 does not fit in uint32_t.
  struct Case {
    const char* text;
    std::optional<uint32_t> want;
  } cases[] = {{"0", 0u},    {"5000", 5000u}, {" 8700 ", 8700u}, {"0042", 42u},
               {"8701", {}}, {"-1", {}},      {"", {}},          {"  ", {}},
               {"12a", {}},  {"1 2", {}},     {"+5", {}},        {"99999999999", {}},
               {"5e3", {}},  {"٣", {}}};
  for (const Case& c : cases) EXPECT_EQ(ParseTileNumber(c.text), c.want) << c.text;
}

}  // namespace
