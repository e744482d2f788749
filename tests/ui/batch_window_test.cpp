// "Подобрать для всех…" in a real window with real keys: the run writes the
// table the command line's solve writes for the same tiles, the window steps
// tiles while it runs, a second Ctrl+Shift+B stops it keeping what was
// found, an edit made during the run that the run cannot beat stays, and
// results that arrive during a save's exchange wait for its end.
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/window.h>

#include "data/local_files.h"
#include "data/record_table.h"
#include "tests/ui/window_harness.h"
#include "ui/batch_command.h"
#include "ui/breaker_frame.h"
#include "ui/status_fields.h"
#include "ui/ui_texts.h"

namespace {

using namespace tb::uitest;
namespace text = tb::ui::text;

BreakerFrame* OpenFocused() {
  BreakerFrame* f = OpenFrame();
  if (!f) return nullptr;
  if (!FocusFrame()) return f;
  PumpUntil([&] { return wxWindow::FindFocus() == f->KeyPanel; });
  return f;
}

// Ctrl+Shift+B, then in the dialog: the list typed into the list field (an
// empty one keeps the choice shown), Tab to the effort, the effort typed,
// Return. The dialog's loop runs meanwhile.
void BatchByKeys(const std::string& list, const std::string& effort) {
  std::string script = std::string("xdotool key ctrl+shift+b; sleep 0.8; ") +
                       "xdotool search --onlyvisible --name '" + text::kBatchTitle +
                       "' windowfocus; sleep 0.3; ";
  if (!list.empty()) script += "xdotool type --delay 30 '" + list + "'; ";
  script += "xdotool key Tab ctrl+a; xdotool type --delay 30 '" + effort +
            "'; sleep 0.2; xdotool key Return";
  RunProgram({"sh", "-c", script});
  Pump(100);
}

tb::RecordTable Decode(const std::string& bytes) {
  tb::RecordTable t = EmptyTable();
  tb::DecodeRecordTable({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, t);
  return t;
}

std::string Encoded(const tb::RecordTable& t) {
  const auto bytes = tb::EncodeRecordTable(t);
  return std::string(bytes.begin(), bytes.end());
}

// The label of the run's item: the one of Разбор with Ctrl+Shift+B.
wxString BatchMenuLabel(BreakerFrame* f) {
  wxMenuBar* bar = f->GetMenuBar();
  wxMenu* menu = bar->GetMenu(size_t(bar->FindMenu(wxString::FromUTF8(text::kMenuBreakdown))));
  for (wxMenuItem* item : menu->GetMenuItems())
    if (item->GetItemLabel().EndsWith("Ctrl+Shift+B")) return item->GetItemLabel();
  return {};
}

TEST(Batch, RunWritesTheTableTheCommandLineWritesForTheSameTiles) {
  WorkDir dir;
  dir.WriteRecords(EmptyTable());
  BreakerFrame* f = OpenFocused();
  ASSERT_NE(f, nullptr);
  // The start: the table as the window holds it (its first refresh has
  // scored the shown tile 249, which the list takes in).
  const std::string start = Encoded(f->RecordTable);
  dir.WriteFile("cli.bin", start);

  BatchByKeys("0-9,249,8000", "3");
  ASSERT_TRUE(f->Batch().Running() || f->Batch().Progress().total == 12u);
  EXPECT_EQ(f->Batch().Progress().total, 12u);
  ASSERT_TRUE(PumpUntil([&] { return !f->Batch().Running(); }, 60000));
  EXPECT_EQ(f->Batch().Progress().done, 12u);
  EXPECT_GT(f->Batch().Progress().improved, 0u);
  EXPECT_EQ(BatchMenuLabel(f), wxString::FromUTF8(text::kMenuBatch));

  // The same tiles, start, effort and seed on the command line, one thread
  // (the window used one per core).
  std::string out;
  ASSERT_EQ(
      RunProgram({TB_CLI_PATH, "solve", "--dir", dir.path().string(), "--tiles", "0-9,249,8000",
                  "--effort", "3", "--threads", "1", "--table", (dir.path() / "cli.bin").string()},
                 &out),
      0)
      << out;
  const std::string cli = dir.Read("cli.bin");
  ASSERT_NE(cli, start);
  EXPECT_EQ(dir.Read(tb::kRecordFile), cli);
  EXPECT_EQ(Encoded(f->RecordTable), cli);
  CloseFrame(f);
}

TEST(Batch, WindowStepsTilesWhileItRunsAndASecondCtrlShiftBStopsIt) {
  WorkDir dir;
  dir.WriteRecords(EmptyTable());
  BreakerFrame* f = OpenFocused();
  ASSERT_NE(f, nullptr);
  // Every fixture tile lacks a breakdown: "Без разбора" is all 8701 (the
  // tiles past 300 have no image and go quickly). One worker at the dialog's
  // greatest effort makes the 301 readable tiles take many seconds in all,
  // so that the run still goes on while the keys below are sent.
  f->Batch().Threads = 1;
  BatchByKeys("", "1000000");
  ASSERT_TRUE(FocusFrame());
  ASSERT_TRUE(f->Batch().Running());
  EXPECT_EQ(BatchMenuLabel(f), wxString::FromUTF8(text::kMenuBatchStop));
  // Ctrl+N steps to the next tile that is not exact, as ever.
  for (uint32_t want : {250u, 251u, 252u})
    ASSERT_TRUE(SendKeys({"ctrl+n"}, [&] { return f->CurrentTile == want; })) << want;
  ASSERT_TRUE(SendKeys({"ctrl+p"}, [&] { return f->CurrentTile == 251u; }));
  EXPECT_TRUE(f->Batch().Running());
  ASSERT_TRUE(PumpUntil([&] { return f->Batch().Progress().improved > 0; }, 30000));

  // The tiles in hand finish, then the run ends.
  ASSERT_TRUE(SendKeys({"ctrl+shift+b"}, [&] { return !f->Batch().Running(); }));
  const tb::ui::BatchProgress p = f->Batch().Progress();
  EXPECT_LT(p.done, p.total);
  EXPECT_GT(p.improved, 0u);
  EXPECT_TRUE(f->GetStatusBar()
                  ->GetStatusText(tb::ui::kBatchField)
                  .StartsWith(wxString::FromUTF8("Подбор всех остановлен: ")));
  // What the run found is in the saved table: the table the window holds.
  const tb::RecordTable saved = Decode(dir.Read(tb::kRecordFile));
  EXPECT_EQ(Encoded(saved), Encoded(f->RecordTable));
  size_t found = 0;
  for (uint32_t t = 0; t <= 300; ++t)
    if (saved[t].score != tb::EmptyScore) ++found;
  EXPECT_GE(found, p.improved);
  CloseFrame(f);
}

TEST(Batch, AnEditTheRunCannotBeatKeepsItsRecordAndItsUndoStep) {
  WorkDir dir;
  dir.WriteRecords(EmptyTable());
  tb::TileRecord truth;
  truth.setLayerCountIndex(1);
  truth.masks[0].value = 0x21;
  truth.ranks = {40, 900, 3, 600};
  ASSERT_NO_FATAL_FAILURE(MakeExactBlend(dir, 249, truth));
  BreakerFrame* f = OpenFocused();
  ASSERT_NE(f, nullptr);
  // Tile 249 is searched last, from the record it had when the run began.
  // Before any result can arrive it is edited to its exact breakdown, which
  // no result is strictly better than.
  std::vector<uint32_t> tiles;
  for (uint32_t t = 0; t < 40; ++t) tiles.push_back(t);
  tiles.push_back(249);
  ASSERT_TRUE(f->Batch().Start(tiles, 20));
  f->EditCurrentRecord([&] {
    f->CurrentRecord() = truth;
    f->RefreshView(true);
  });
  const tb::TileRecord edited = f->RecordTable[249];
  ASSERT_EQ(edited.score, 0u);
  ASSERT_TRUE(PumpUntil([&] { return !f->Batch().Running(); }, 60000));
  EXPECT_EQ(f->Batch().Progress().done, 41u);
  EXPECT_GT(f->Batch().Progress().improved, 0u);
  EXPECT_EQ(f->RecordTable[249], edited);
  EXPECT_EQ(Decode(dir.Read(tb::kRecordFile))[249], edited);
  // The edit is still a step of its own.
  ASSERT_TRUE(SendKeys({"ctrl+z"}, [&] { return f->RecordTable[249].score != 0; }));
  CloseFrame(f);
}

TEST(Batch, ResultsArrivingDuringASaveWaitForItsEnd) {
  WorkDir dir;
  dir.WriteRecords(EmptyTable());
  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  const tb::RecordTable before = f->RecordTable;
  ASSERT_TRUE(f->Batch().Start({0, 1, 2, 3, 4}, 3));
  // The save's upload fails against the dead address and says so: at that
  // moment the exchange is in progress. The run ends meanwhile, and its
  // results must wait.
  bool checked = false;
  OnMessage([&](const wxString&) {
    if (checked) return;
    checked = true;
    EXPECT_TRUE(f->SaveRunning());
    EXPECT_TRUE(PumpUntil([&] { return f->Batch().Progress().done == 5u; }));
    Pump(300);
    EXPECT_TRUE(f->Batch().Running());
    EXPECT_EQ(f->Batch().Progress().improved, 0u);
    EXPECT_TRUE(f->RecordTable == before);
  });
  Click(ButtonLabelled(f, text::kSave));
  ASSERT_TRUE(checked);
  EXPECT_FALSE(f->Batch().Running());
  EXPECT_EQ(f->Batch().Progress().improved, 5u);
  EXPECT_EQ(dir.Read(tb::kRecordFile), Encoded(f->RecordTable));
  EXPECT_NE(dir.Read(tb::kRecordFile), Encoded(before));
  CloseFrame(f);
}

}  // namespace
