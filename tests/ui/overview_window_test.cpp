// "Обзор тайлов" in a real window with real keys: Ctrl+T opens it on the
// worst tile, Return opens that tile in the main window (the overview
// stays), Save writes its number; a record that improves moves its cell
// down the worst-first order.
#include <gtest/gtest.h>
#include <wx/window.h>

#include <algorithm>

#include "data/local_files.h"
#include "tests/ui/window_harness.h"
#include "ui/breaker_frame.h"
#include "ui/overview_command.h"
#include "ui/overview_frame.h"
#include "ui/ui_texts.h"

namespace {

using namespace tb::uitest;
namespace text = tb::ui::text;

size_t IndexOf(const tb::ui::OverviewModel& m, uint32_t tile) {
  const auto& tiles = m.Tiles();
  return size_t(std::find(tiles.begin(), tiles.end(), tile) - tiles.begin());
}

TEST(Overview, ReturnOpensTheWorstTileAndAnImprovedRecordMovesDown) {
  WorkDir dir;
  // Tile 123 is an exact blend without a breakdown yet: the worst tile.
  tb::TileRecord truth;
  truth.setLayerCountIndex(1);
  truth.masks[0].value = 0x21;
  truth.ranks = {40, 900, 3, 600};
  ASSERT_NO_FATAL_FAILURE(MakeExactBlend(dir, 123, truth));
  tb::RecordTable t = EmptyTable();
  for (auto& r : t) r.score = 0;
  t[123].score = tb::EmptyScore;
  t[7].score = 50;
  dir.WriteRecords(t);
  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(FocusFrame());
  ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == f->KeyPanel; }));

  ASSERT_TRUE(SendKeys(
      {"ctrl+t"}, [&] { return f->Overview().Window() && f->Overview().Window()->IsShown(); }));
  tb::ui::OverviewFrame* o = f->Overview().Window();
  EXPECT_EQ(o->Model().Tiles().size(), tb::kTileCount);
  EXPECT_EQ(o->Model().SelectedTile(), 123u);
  const std::string id = WindowNamed(text::kOverviewTitle);
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(RunProgram({"xdotool", "windowfocus", "--sync", id}), 0);
  ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == o->Grid(); }));
  ASSERT_TRUE(SendKeys({"Return"}, [&] { return f->CurrentTile == 123u; }));
  EXPECT_EQ(f->Overview().Window(), o);
  EXPECT_TRUE(o->IsShown());
  Click(ButtonLabelled(f, text::kSave));
  EXPECT_EQ(dir.Read(tb::kLastFile), "123");

  // Shown, the tile has been scored: it follows the score in the order.
  ASSERT_TRUE(PumpUntil([&] { return IndexOf(o->Model(), 123) > 0; }));
  const size_t scored = IndexOf(o->Model(), 123);
  EXPECT_EQ(o->Model().SelectedTile(), 123u);
  // The one-tile search makes it exact: it moves among the exact tiles.
  ASSERT_TRUE(FocusFrame());
  ASSERT_TRUE(SendKeys({"ctrl+b"}, [&] { return f->RecordTable[123].score == 0; }));
  ASSERT_TRUE(PumpUntil([&] { return IndexOf(o->Model(), 123) > scored; }));
  const auto& tiles = o->Model().Tiles();
  EXPECT_TRUE(std::is_sorted(tiles.begin(), tiles.end(), [&](uint32_t a, uint32_t b) {
    return f->RecordTable[a].score > f->RecordTable[b].score;
  }));
  CloseFrame(f);
}

}  // namespace
