// "Подобрать разбор" in a real window: Ctrl+B runs the search on the
// worker while the window answers keys; Esc or a second Ctrl+B stops it; a
// better result becomes the record (and what Save writes), an undoable step;
// a result that arrives during a save's exchange waits for its end.
#include <gtest/gtest.h>
#include <wx/statusbr.h>
#include <wx/window.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "data/local_files.h"
#include "data/record_table.h"
#include "imaging/dataset.h"
#include "imaging/image_assets.h"
#include "imaging/tile_composite.h"
#include "tests/support/fixture_dataset.h"
#include "tests/ui/window_harness.h"
#include "ui/breaker_frame.h"
#include "ui/search_command.h"
#include "ui/ui_texts.h"
#include "ui/wx_image_ops.h"

namespace {

using namespace tb::uitest;
namespace text = tb::ui::text;
using tb::solver::SolveOptions;
using tb::solver::SolveResult;

// A stand-in search with a known answer: one layer, every rank of slot 0,
// scored by the core's ScoreTile; the start when nothing is strictly lower.
SolveResult BestFirstSlot(const tb::NearestTable& nearest, const tb::AssetViews& assets,
                          tb::ImageView target, uint32_t tile, const tb::TileRecord& start,
                          const SolveOptions&) {
  SolveResult out;
  out.record = start;
  tb::TileRecord r{};
  for (uint16_t rank = 0; rank <= tb::kLastRank; ++rank) {
    r.ranks[0] = rank;
    r.score = tb::ScoreTile(tb::ResolveTileLayers(nearest, tile, r), assets, target);
    if (r.score < out.record.score) out.record = r;
  }
  out.improved = out.record.score < start.score;
  return out;
}

// A search that runs until it is cancelled (or a minute passes).
SolveResult UntilCancelled(const tb::NearestTable&, const tb::AssetViews&, tb::ImageView, uint32_t,
                           const tb::TileRecord& start, const SolveOptions& o) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!o.cancel->load() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  SolveResult out;
  out.record = start;
  out.cancelled = o.cancel->load();
  return out;
}

wxString SearchStatus(BreakerFrame* f) {
  return f->GetStatusBar()->GetStatusText(tb::ui::kSearchField);
}

TEST(Search, CtrlBStoresABetterRecordThatSaveWritesAndUndoTakesBack) {
  // The window's own search (SolveTile with its default effort) on a tile
  // made from two layers: from an empty record it finds an exact breakdown.
  WorkDir dir;
  dir.WriteRecords(EmptyTable());
  tb::TileRecord truth;
  truth.setLayerCountIndex(1);
  truth.masks[0].value = 0x21;
  truth.ranks = {40, 900, 3, 600};
  ASSERT_NO_FATAL_FAILURE(MakeExactBlend(dir, 249, truth));
  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(FocusFrame());
  ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == f->KeyPanel; }));
  const tb::TileRecord shown = f->RecordTable[249];  // scored by the first refresh
  ASSERT_NE(shown.score, tb::EmptyScore);

  ASSERT_TRUE(SendKeys({"ctrl+b"}, [&] { return f->RecordTable[249].score < shown.score; }));
  ASSERT_TRUE(PumpUntil([&] { return !f->Search().Running(); }));
  const tb::TileRecord found = f->RecordTable[249];
  EXPECT_EQ(SearchStatus(f), wxString::FromUTF8(text::kSearchImproved));
  EXPECT_EQ(found.score, 0u);
  // The stored score is the core's own for the record, and it is what the
  // same search gives off the window.
  const tb::AssetViews assets = tb::ViewsOf(f->CandidateImages, f->MaskImages);
  const tb::ImageView target = tb::ViewOf(f->TargetImage);
  EXPECT_EQ(found.score,
            tb::ScoreTile(tb::ResolveTileLayers(f->NearestTable, 249, found), assets, target));
  EXPECT_EQ(found, tb::solver::SolveTile(f->NearestTable, assets, target, 249, shown).record);
  // The view was refreshed from the record, and the keys still work.
  EXPECT_EQ(f->CandidatePanels[0]->m_image,
            &f->CandidateImages[f->NearestTable.at(249, 0, found.ranks[0])]);
  EXPECT_EQ(wxWindow::FindFocus(), f->KeyPanel);

  Click(ButtonLabelled(f, text::kSave));
  tb::RecordTable saved = EmptyTable();
  const std::string bytes = dir.Read(tb::kRecordFile);
  ASSERT_EQ(bytes.size(), tb::kRecordTableBytes);
  tb::DecodeRecordTable({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, saved);
  EXPECT_EQ(saved[249], found);

  // The result is one step: Ctrl+Z brings the record from before back.
  ASSERT_TRUE(SendKeys({"ctrl+z"}, [&] { return f->RecordTable[249] == shown; }));
  ASSERT_TRUE(SendKeys({"ctrl+y"}, [&] { return f->RecordTable[249] == found; }));

  // A second search from the exact record finds nothing strictly lower.
  ASSERT_TRUE(SendKeys({"ctrl+b"}, [&] {
    return !f->Search().Running() && SearchStatus(f) == wxString::FromUTF8(text::kSearchNoBetter);
  }));
  EXPECT_EQ(f->RecordTable[249], found);
  CloseFrame(f);
}

// The guided searches keep what the volunteer set: Ctrl+Shift+M the layer
// count and the masks of a three-layer record on a two-layer tile (and
// still falls below it), Ctrl+Shift+L the count.
TEST(Search, CtrlShiftMAndLKeepTheRecordsMasksAndLayerCount) {
  WorkDir dir;
  tb::TileRecord truth;
  truth.setLayerCountIndex(1);
  truth.masks[0].value = 0x21;
  truth.ranks = {40, 900, 3, 600};
  ASSERT_NO_FATAL_FAILURE(MakeExactBlend(dir, 249, truth));
  tb::RecordTable table = EmptyTable();
  tb::TileRecord set = truth;
  set.setLayerCountIndex(2);
  set.masks[1].value = 0x03;
  set.ranks = {1, 2, 3, 4};
  table[249] = set;
  dir.WriteRecords(table);
  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(FocusFrame());
  ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == f->KeyPanel; }));
  const tb::TileRecord& r = f->RecordTable[249];
  const tb::TileRecord shown = r;

  ASSERT_TRUE(SendKeys({"ctrl+shift+m"}, [&] { return r.score < shown.score; }));
  ASSERT_TRUE(PumpUntil([&] { return !f->Search().Running(); }));
  EXPECT_EQ(r.layerCountIndex(), 2u);
  EXPECT_EQ(r.masks[0].value, 0x21);
  EXPECT_EQ(r.masks[1].value, 0x03);
  const tb::TileRecord masked = r;

  f->GetStatusBar()->SetStatusText(wxString(), 2);
  ASSERT_TRUE(SendKeys({"ctrl+shift+l"},
                       [&] { return !f->Search().Running() && !SearchStatus(f).empty(); }));
  EXPECT_EQ(r.layerCountIndex(), 2u);
  EXPECT_LE(r.score, masked.score);
  EXPECT_EQ(wxWindow::FindFocus(), f->KeyPanel);
  CloseFrame(f);
}

TEST(Search, WindowAnswersWhileItRunsAndEscOrCtrlBStopsIt) {
  WorkDir dir;
  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  f->Search().Solve = UntilCancelled;
  ASSERT_TRUE(FocusFrame());
  ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == f->KeyPanel; }));
  const tb::TileRecord& r = f->RecordTable[249];

  for (const char* stop : {"Escape", "ctrl+b"}) {
    ASSERT_TRUE(SendKeys({"ctrl+b"}, [&] { return f->Search().Running(); })) << stop;
    EXPECT_EQ(SearchStatus(f), wxString::FromUTF8(text::kSearchRunning));
    // Keys and buttons go on working while the worker runs.
    const uint16_t rank = r.ranks[0];
    ASSERT_TRUE(SendKeys({"q"}, [&] { return r.ranks[0] == rank + 1; }));
    Click(f->NextTileButton);
    EXPECT_EQ(f->CurrentTile, 250u);
    Click(f->PrevTileButton);
    EXPECT_TRUE(f->Search().Running());
    const tb::TileRecord before = r;
    ASSERT_TRUE(SendKeys({stop}, [&] { return !f->Search().Running(); })) << stop;
    EXPECT_EQ(SearchStatus(f), wxString::FromUTF8(text::kSearchCancelled));
    EXPECT_EQ(r, before);
  }
  // Esc with no search running does nothing.
  const tb::TileRecord before = r;
  ASSERT_TRUE(SendKeys({"Escape", "q"}, [&] { return r.ranks[0] == before.ranks[0] + 1; }));

  // Closing the window while a search runs stops and joins the worker.
  ASSERT_TRUE(SendKeys({"ctrl+b"}, [&] { return f->Search().Running(); }));
  CloseFrame(f);
}

TEST(Search, AResultArrivingDuringASaveWaitsForItsEnd) {
  WorkDir dir;
  dir.WriteRecords(EmptyTable());
  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  std::atomic<bool> release{false};
  f->Search().Solve = [&](const tb::NearestTable& n, const tb::AssetViews& a, tb::ImageView t,
                          uint32_t tile, const tb::TileRecord& s, const SolveOptions& o) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return BestFirstSlot(n, a, t, tile, s, o);
  };
  const tb::TileRecord shown = f->RecordTable[249];
  f->Search().StartOrStop();
  ASSERT_TRUE(f->Search().Running());

  // The save's upload fails against the dead address and says so: at that
  // moment the exchange is in progress. The search ends there, and its
  // result must wait.
  bool checked = false;
  OnMessage([&](const wxString&) {
    if (checked) return;
    checked = true;
    EXPECT_TRUE(f->SaveRunning());
    release = true;
    EXPECT_TRUE(PumpUntil([&] { return !f->Search().Running(); }));
    EXPECT_EQ(f->RecordTable[249], shown);
    EXPECT_EQ(SearchStatus(f), wxString::FromUTF8(text::kSearchWaitsForSave));
  });
  Click(ButtonLabelled(f, text::kSave));
  ASSERT_TRUE(checked);
  EXPECT_LT(f->RecordTable[249].score, shown.score);
  EXPECT_EQ(SearchStatus(f), wxString::FromUTF8(text::kSearchImproved));
  CloseFrame(f);
}

}  // namespace
