// The edit history: order of undo and redo, the cap, and dropping a tile.
#include "ui/edit_history.h"

#include <gtest/gtest.h>

namespace {

using tb::TileRecord;
using tb::ui::EditHistory;

TileRecord WithRank(uint16_t r) {
  TileRecord rec;
  rec.ranks[0] = r;
  return rec;
}

TEST(EditHistory, UndoAndRedoWalkTheStepsInOrder) {
  EditHistory h;
  EXPECT_FALSE(h.Undo());
  h.Record(5, WithRank(0), WithRank(1));
  h.Record(5, WithRank(1), WithRank(2));
  h.Record(7, WithRank(0), WithRank(9));
  h.Record(7, WithRank(9), WithRank(9));  // unchanged: no step
  EXPECT_EQ(h.Size(), 3u);

  auto s = h.Undo();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->tile, 7u);
  EXPECT_EQ(s->before, WithRank(0));
  s = h.Undo();
  EXPECT_EQ(s->tile, 5u);
  EXPECT_EQ(s->before, WithRank(1));
  s = h.Redo();
  EXPECT_EQ(s->after, WithRank(2));
  // A new step after an undo drops the undone one (tile 7's).
  h.Record(5, WithRank(2), WithRank(3));
  EXPECT_FALSE(h.CanRedo());
  EXPECT_EQ(h.Size(), 3u);
  EXPECT_EQ(h.Undo()->after, WithRank(3));
  EXPECT_EQ(h.Undo()->after, WithRank(2));
  EXPECT_EQ(h.Undo()->after, WithRank(1));
  EXPECT_FALSE(h.Undo());
  EXPECT_EQ(h.Redo()->after, WithRank(1));
}

TEST(EditHistory, KeepsTheNewestThousandSteps) {
  EditHistory h;
  for (uint16_t i = 0; i < 1005; ++i) h.Record(1, WithRank(i), WithRank(uint16_t(i + 1)));
  EXPECT_EQ(h.Size(), EditHistory::kMaxSteps);
  size_t undone = 0;
  std::optional<tb::ui::EditStep> last;
  while (auto s = h.Undo()) {
    last = s;
    ++undone;
  }
  EXPECT_EQ(undone, 1000u);
  EXPECT_EQ(last->before, WithRank(5));
}

TEST(EditHistory, DroppingATileKeepsTheOthersInPlace) {
  EditHistory h;
  h.Record(1, WithRank(0), WithRank(1));
  h.Record(2, WithRank(0), WithRank(1));
  h.Record(1, WithRank(1), WithRank(2));
  h.Record(3, WithRank(0), WithRank(1));
  h.Undo();  // tile 3's step undone
  h.Undo();  // tile 1's second step undone
  h.DropTiles({1});
  EXPECT_EQ(h.Size(), 2u);
  // Done: tile 2; undone: tile 3.
  auto redo = h.Redo();
  ASSERT_TRUE(redo);
  EXPECT_EQ(redo->tile, 3u);
  EXPECT_EQ(h.Undo()->tile, 3u);
  EXPECT_EQ(h.Undo()->tile, 2u);
  EXPECT_FALSE(h.Undo());
}

}  // namespace
