// The measure of a wrong breakdown in a real window with real keys: the
// background measures every tile after start-up; Ctrl+T opens the
// overview, the order "сначала подозрительные" chosen with the keyboard
// puts the wrong breakdown first where worst first puts a noisy right one
// ahead of it, and the status bar counts it; an edit that mends it is
// measured again and takes it out of the count.
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/statusbr.h>
#include <wx/window.h>

#include <algorithm>

#include "data/local_files.h"
#include "imaging/dataset.h"
#include "imaging/suspicion.h"
#include "imaging/tile_composite.h"
#include "tests/ui/window_harness.h"
#include "ui/breaker_frame.h"
#include "ui/overview_command.h"
#include "ui/overview_frame.h"
#include "ui/status_fields.h"
#include "ui/suspicion_watch.h"
#include "ui/ui_texts.h"
#include "ui/wx_image_ops.h"

namespace {

using namespace tb::uitest;
namespace text = tb::ui::text;

// The measure and the score of `record` for the work directory's tile.
std::pair<std::optional<double>, uint32_t> Judged(uint32_t tile, const tb::TileRecord& record) {
  auto data = tb::LoadDataset(".");
  if (!data) return {std::nullopt, tb::EmptyScore};
  auto target = data.value()->target(tile);
  if (!target) return {std::nullopt, tb::EmptyScore};
  const tb::TileLayers layers = tb::ResolveTileLayers(data.value()->nearest, tile, record);
  return {tb::SuspicionOf(layers, data.value()->views, target.value().view()),
          tb::ScoreTile(layers, data.value()->views, target.value().view())};
}

wxString SuspectsField(BreakerFrame* f) {
  return f->GetStatusBar()->GetStatusText(tb::ui::kSuspectsField);
}

TEST(Suspects, TheOverviewPutsTheWrongBreakdownFirstAndTheStatusBarCountsIt) {
  WorkDir dir;
  // Tile 123: one layer, stored with noise as heavy as storage leaves
  // (every channel within 32); its record is right.
  tb::TileRecord noisy;
  noisy.ranks = {40, 0, 0, 0};
  ASSERT_NO_FATAL_FAILURE(MakeExactBlend(dir, 123, noisy, 32));
  // Tile 200: two layers; its record has the wrong candidate under the mask.
  tb::TileRecord truth;
  truth.setLayerCountIndex(1);
  truth.masks[0].value = 0x03;
  truth.ranks = {40, 900, 3, 600};
  ASSERT_NO_FATAL_FAILURE(MakeExactBlend(dir, 200, truth));
  tb::TileRecord wrong = truth;
  wrong.ranks[1] = 903;
  // What the fixture must be for the test to mean anything: the wrong
  // breakdown needs a person, the noisy right one does not and has the
  // higher score.
  const auto [noisySuspicion, noisyScore] = Judged(123, noisy);
  const auto [wrongSuspicion, wrongScore] = Judged(200, wrong);
  ASSERT_TRUE(noisySuspicion && wrongSuspicion);
  ASSERT_FALSE(tb::NeedsPerson(*noisySuspicion)) << *noisySuspicion;
  ASSERT_TRUE(tb::NeedsPerson(*wrongSuspicion)) << *wrongSuspicion;
  ASSERT_GT(noisyScore, wrongScore);
  noisy.score = noisyScore;
  wrong.score = wrongScore;
  // Every other tile without a breakdown: worst first, they come first.
  tb::RecordTable t = EmptyTable();
  t[123] = noisy;
  t[200] = wrong;
  dir.WriteRecords(t);
  dir.WriteFile(tb::kLastFile, "123");

  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(PumpUntil([&] {
    return SuspectsField(f) == wxString::FromUTF8("подозрительных: 1");
  })) << SuspectsField(f);
  ASSERT_TRUE(FocusFrame());
  ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == f->KeyPanel; }));

  ASSERT_TRUE(SendKeys(
      {"ctrl+t"}, [&] { return f->Overview().Window() && f->Overview().Window()->IsShown(); }));
  tb::ui::OverviewFrame* o = f->Overview().Window();
  // Worst first: the tiles without a breakdown, then the noisy one.
  const auto& worst = o->Model().Tiles();
  EXPECT_EQ(worst.front(), 0u);
  EXPECT_LT(std::find(worst.begin(), worst.end(), 123u),
            std::find(worst.begin(), worst.end(), 200u));
  const std::string id = WindowNamed(text::kOverviewTitle);
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(RunProgram({"xdotool", "windowfocus", "--sync", id}), 0);
  // Back from the grid past the filter to the order's choice, then its
  // last item (a choice takes Up, Down, Home and End; each change gives
  // the grid the focus back). The filter stays as it was.
  ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == o->Grid(); }));
  ASSERT_TRUE(SendKeys({"shift+Tab", "shift+Tab", "End"}, [&] {
    return o->Model().Order() == tb::ui::OverviewOrder::MostSuspiciousFirst;
  }));
  EXPECT_EQ(o->Model().Filter(), tb::ui::OverviewFilter::All);
  EXPECT_EQ(o->OrderChoice()->GetStringSelection(), wxString::FromUTF8("сначала подозрительные"));
  ASSERT_GE(o->Model().Tiles().size(), 2u);
  EXPECT_EQ(o->Model().Tiles()[0], 200u);
  EXPECT_EQ(o->Model().Tiles()[1], 123u);

  // The first cell opens in the main window; steps back of the layer over
  // the mask give it its right candidate.
  ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == o->Grid(); }));
  ASSERT_TRUE(SendKeys({"Home", "Return"}, [&] { return f->CurrentTile == 200u; }));
  ASSERT_TRUE(FocusFrame());
  ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == f->KeyPanel; }));
  const std::string back[4] = {"a", "s", "d", "f"};
  size_t layer = 0;
  while (layer < 4 && f->LayerQuadrant[layer] != 1) ++layer;
  ASSERT_LT(layer, 2u);
  const std::vector<std::string> steps(size_t(wrong.ranks[1] - truth.ranks[1]), back[layer]);
  ASSERT_TRUE(SendKeys(
      steps,
      [&] { return f->RecordTable[200].ranks == truth.ranks && f->RecordTable[200].score == 0; }))
      << f->RecordTable[200].ranks[1] << " " << f->RecordTable[200].score;
  // Measured again: out of the count, and below the noisy tile.
  EXPECT_TRUE(PumpUntil([&] {
    return SuspectsField(f) == wxString::FromUTF8("подозрительных: 0");
  })) << SuspectsField(f);
  EXPECT_TRUE(PumpUntil([&] { return o->Model().Tiles()[0] == 123u; }));
  EXPECT_EQ(f->Suspicions().Of(200), 0.0);
  CloseFrame(f);
}

}  // namespace
