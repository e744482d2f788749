// The tiles the dialog of "Подобрать для всех…" names, and the run's lines
// in the status bar.
#include "ui/batch_choice.h"

#include <gtest/gtest.h>

namespace {

using namespace tb::ui;

TEST(BatchChoice, EachChoiceNamesItsTilesAscending) {
  tb::RecordTable t{};
  // Score 0 counts as exact, so only the three tiles set below are not; 8700 is the last tile and
  // tests the upper bound.
  for (auto& r : t) r.score = 0;
  t[7].score = tb::EmptyScore;
  t[3].score = 12;
  t[8700].score = tb::EmptyScore;
  struct Case {
    TileChoice choice;
    std::string list;
    std::vector<uint32_t> want;
  } cases[] = {
      {TileChoice::Unexplained, "", {7, 8700}},
      {TileChoice::NotExact, "", {3, 7, 8700}},
      {TileChoice::List, "8700,0-2,2", {0, 1, 2, 8700}},
      // The list is taken as typed, whatever the records hold.
      {TileChoice::List, "5", {5}},
  };
  for (const Case& c : cases) {
    auto tiles = ChosenTiles({c.choice, c.list, 10}, t);
    ASSERT_TRUE(tiles) << c.list;
    EXPECT_EQ(tiles.value(), c.want) << int(c.choice) << " " << c.list;
  }
  EXPECT_EQ(ChosenTiles({TileChoice::All, "", 10}, t).value().size(), tb::kTileCount);
  // The counts have to match the lists above: three tiles not exact, two of them unexplained.
  EXPECT_EQ(CountChoice(TileChoice::All, t), tb::kTileCount);
  EXPECT_EQ(CountChoice(TileChoice::NotExact, t), 3u);
  EXPECT_EQ(CountChoice(TileChoice::Unexplained, t), 2u);
  // Refused as a whole: an empty list, an open range, a number past the last tile, a letter and a
  // descending range.
  for (const char* bad : {"", "1-", "8701", "a", "3-1"})
    EXPECT_FALSE(ChosenTiles({TileChoice::List, bad, 10}, t)) << bad;
}

TEST(BatchChoice, ProgressLinesGiveTheTimeLeftAtThePaceSoFar) {
  BatchProgress p;
  p.total = 400;
  // With nothing done there is no pace yet, so the line leaves out the time left.
  EXPECT_EQ(BatchProgressText(p), "Подбор всех: 0 из 400, улучшено 0, точно 0");
  p.done = 100;
  p.improved = 30;
  p.exact = 25;
  p.seconds = 41.75;  // 125.25 s to go
  // 100 tiles in 41.75 s is 0.4175 s each, so the 300 left take 125.25 s, shown as 2 min 05 s.
  EXPECT_EQ(BatchProgressText(p),
            "Подбор всех: 100 из 400, улучшено 30, точно 25, ещё ≈ 2 мин 05 с");
  p.done = 400;
  p.seconds = 3725;
  EXPECT_EQ(BatchProgressText(p), "Подбор всех: 400 из 400, улучшено 30, точно 25");
  // 3725 s is 1 h 2 min 5 s; the seconds are dropped here.
  EXPECT_EQ(BatchEndText(p, false),
            "Подбор всех завершён: 400 из 400, улучшено 30, точно 25 за 1 ч 02 мин");
  p.done = 7;
  p.seconds = 9.4;
  EXPECT_EQ(BatchEndText(p, true),
            "Подбор всех остановлен: 7 из 400, улучшено 30, точно 25 за 9 с");
}

}  // namespace
