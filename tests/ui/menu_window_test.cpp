// The menu bar's commands with real key events: go to a tile, the next and
// previous unexplained tile, undo and redo, the status bar, the keys after a
// save, and a merge dropping the merged tile's steps.
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/window.h>

#include <cstdlib>

#include "data/local_files.h"
#include "sync/sync_client.h"
#include "tests/sync/fake_server.h"
#include "tests/ui/window_harness.h"
#include "ui/breaker_frame.h"
#include "ui/history_command.h"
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

wxString Field(BreakerFrame* f, int n) {
  return f->GetStatusBar()->GetStatusText(n);
}

TEST(Menu, BarHoldsTheCommandsAndNoShortcutUsesATableKey) {
  WorkDir dir;
  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  wxMenuBar* bar = f->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  const char* titles[] = {text::kMenuFile, text::kMenuGo, text::kMenuEdit, text::kMenuBreakdown,
                          text::kMenuHelp};
  ASSERT_EQ(bar->GetMenuCount(), std::size(titles));
  size_t shortcuts = 0;
  for (size_t m = 0; m < bar->GetMenuCount(); ++m) {
    EXPECT_EQ(bar->GetMenuLabelText(m), wxString::FromUTF8(titles[m]));
    for (wxMenuItem* item : bar->GetMenu(m)->GetMenuItems()) {
      std::vector<wxAcceleratorEntry> accels(item->GetExtraAccels().begin(),
                                             item->GetExtraAccels().end());
      if (wxAcceleratorEntry* a = item->GetAccel()) {
        accels.push_back(*a);
        delete a;
      }
      for (const wxAcceleratorEntry& a : accels) {
        ++shortcuts;
        const int k = a.GetKeyCode();
        EXPECT_FALSE(wxString("1234QAWSEDRF").Contains(wxUniChar(k)) ||
                     wxString("qawsedrf").Contains(wxUniChar(k)))
            << item->GetItemLabelText() << " " << k;
      }
    }
  }
  // G N P T Z Shift+Z Y B Shift+L Shift+M Shift+B, and Alt+F4 on the exit item
  EXPECT_EQ(shortcuts, 12u);
  // The layout sits between the bars, and the window's least size is the
  // layout's plus their height only.
  EXPECT_EQ(f->GetMinClientSize(), f->GetSizer()->GetMinSize());
  EXPECT_EQ(f->GetClientSize(), f->GetSizer()->GetMinSize());
  CloseFrame(f);
}

// Opens "Перейти к тайлу…" with Ctrl+G and types `entry` into the modal
// dialog, then Return; the dialog's loop runs meanwhile.
void GoTo(const std::string& entry) {
  // Without a window manager the dialog gets the input focus from xdotool.
  const std::string script =
      std::string("xdotool key ctrl+g; sleep 0.8; ") + "xdotool search --onlyvisible --name '" +
      text::kGoToTitle + "' windowfocus; sleep 0.3; xdotool key ctrl+a; " +
      "xdotool type --delay 30 '" + entry + "'; sleep 0.2; xdotool key Return";
  RunProgram({"sh", "-c", script});
  Pump(100);
}

TEST(Menu, GoToTileTakesANumberAndRefusesAnythingElse) {
  WorkDir dir;
  BreakerFrame* f = OpenFocused();
  ASSERT_NE(f, nullptr);
  for (const char* bad : {"8701", "3.5", "abc", "12x"}) {
    ClearMessages();
    GoTo(bad);
    EXPECT_EQ(f->CurrentTile, 249u) << bad;
    ASSERT_EQ(Messages().size(), 1u) << bad;
    EXPECT_EQ(Messages()[0], wxString::FromUTF8(text::kGoToRefused));
    EXPECT_EQ(wxWindow::FindFocus(), f->KeyPanel);
  }
  GoTo("5000");
  EXPECT_EQ(f->CurrentTile, 5000u);
  EXPECT_EQ(f->TileIdLabel->GetLabel(), "Tile ID: 5000");
  Click(ButtonLabelled(f, text::kSave));
  EXPECT_EQ(dir.Read(tb::kLastFile), "5000");
  CloseFrame(f);
}

TEST(Menu, NextAndPreviousUnexplainedWrapAround) {
  WorkDir dir;
  tb::RecordTable t = EmptyTable();
  for (auto& r : t) r.score = 0;
  // 249 is shown first and scored by the refresh (not 0 in the fixture);
  // 8000 has no image in the fixture, so it keeps its stored score.
  t[100].score = 5;
  t[260].score = tb::EmptyScore;
  t[8000].score = 9;
  dir.WriteRecords(t);
  BreakerFrame* f = OpenFocused();
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->RecordTable[249].score, 0u);
  for (uint32_t want : {260u, 8000u, 100u, 249u}) {
    ASSERT_TRUE(SendKeys({"ctrl+n"}, [&] { return f->CurrentTile == want; })) << want;
    EXPECT_EQ(wxWindow::FindFocus(), f->KeyPanel);
  }
  for (uint32_t want : {100u, 8000u, 260u, 249u})
    ASSERT_TRUE(SendKeys({"ctrl+p"}, [&] { return f->CurrentTile == want; })) << want;
  CloseFrame(f);
}

TEST(Menu, UndoAndRedoOfKeysAndStatusBar) {
  WorkDir dir;
  tb::RecordTable t = EmptyTable();
  t[5].score = 0;
  t[6].score = 0;
  t[7].score = 123;
  dir.WriteRecords(t);
  BreakerFrame* f = OpenFocused();
  ASSERT_NE(f, nullptr);
  // Tiles 5, 6 exact; 7 and the shown 249 explained.
  const uint32_t shownScore = f->RecordTable[249].score;
  ASSERT_NE(shownScore, 0u);
  EXPECT_EQ(Field(f, 0), wxString::FromUTF8(("Ошибка: " + std::to_string(shownScore)).c_str()));
  EXPECT_EQ(Field(f, 1), wxString::FromUTF8("Точно: 2 · С разбором: 4 · Всего: 8701"));

  const tb::TileRecord start = f->RecordTable[249];
  ASSERT_TRUE(SendKeys({"q"}, [&] { return f->RecordTable[249].ranks[0] == 1; }));
  const tb::TileRecord stepped = f->RecordTable[249];
  EXPECT_EQ(Field(f, 0), wxString::FromUTF8(("Ошибка: " + std::to_string(stepped.score)).c_str()));
  ASSERT_TRUE(SendKeys({"2"}, [&] { return f->RecordTable[249].layerCountIndex() == 1; }));
  const tb::TileRecord twoLayers = f->RecordTable[249];
  // Ctrl+Q is the keyboard table's, not the exit's: it steps a rank.
  ASSERT_TRUE(SendKeys({"ctrl+q"}, [&] { return f->RecordTable[249].ranks[2] == 1; }));
  const tb::TileRecord last = f->RecordTable[249];

  // Undo from another tile shows the step's tile again.
  Click(f->NextTileButton);
  ASSERT_TRUE(SendKeys({"ctrl+z"}, [&] { return f->RecordTable[249] == twoLayers; }));
  EXPECT_EQ(f->CurrentTile, 249u);
  EXPECT_EQ(f->LayerCountChoice->GetSelection(), 1);
  ASSERT_TRUE(SendKeys({"ctrl+z"}, [&] { return f->RecordTable[249] == stepped; }));
  EXPECT_EQ(f->LayerCountChoice->GetSelection(), 0);
  ASSERT_TRUE(SendKeys({"ctrl+z"}, [&] { return f->RecordTable[249] == start; }));
  ASSERT_TRUE(SendKeys({"ctrl+z", "ctrl+y"}, [&] { return f->RecordTable[249] == stepped; }));
  ASSERT_TRUE(SendKeys({"ctrl+shift+z"}, [&] { return f->RecordTable[249] == twoLayers; }));
  ASSERT_TRUE(SendKeys({"ctrl+y"}, [&] { return f->RecordTable[249] == last; }));
  EXPECT_EQ(wxWindow::FindFocus(), f->KeyPanel);
  CloseFrame(f);
}

TEST(Menu, KeysWorkAgainAfterASave) {
  WorkDir dir;
  BreakerFrame* f = OpenFocused();
  ASSERT_NE(f, nullptr);
  wxButton* save = ButtonLabelled(f, text::kSave);
  save->SetFocus();
  Click(save);
  EXPECT_EQ(wxWindow::FindFocus(), f->KeyPanel);
  ASSERT_TRUE(SendKeys({"q"}, [&] { return f->RecordTable[249].ranks[0] == 1; }));
  CloseFrame(f);
}

// A merge that replaces a record drops that tile's steps; other tiles' stay.
// The server is a canned answer on 127.0.5.1, an address of this test alone.
TEST(Menu, MergeDropsTheMergedTilesSteps) {
  WorkDir dir;
  BreakerFrame* f = OpenFocused();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(SendKeys({"q"}, [&] { return f->RecordTable[249].ranks[0] == 1; }));
  Click(f->NextTileButton);
  ASSERT_TRUE(SendKeys({"q"}, [&] { return f->RecordTable[250].ranks[0] == 1; }));
  ASSERT_EQ(f->History().Steps().Size(), 2u);

  tb::RecordTable server = EmptyTable();
  server[249].ranks = {7, 7, 7, 7};
  server[249].score = 0;
  const auto bytes = tb::EncodeRecordTable(server);
  const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(bytes.size()) +
                             "\r\n\r\n" + std::string(bytes.begin(), bytes.end());
  tb::testing::FakeServer fake("127.0.5.1", {tb::testing::SendBytes(answer)});
  ASSERT_TRUE(fake.ok());
  ::setenv(tb::sync::kServerAddressVariable, "127.0.5.1", 1);
  Click(ButtonLabelled(f, text::kSave));
  ::setenv(tb::sync::kServerAddressVariable, kDeadServer, 1);
  EXPECT_EQ(f->RecordTable[249], server[249]);
  EXPECT_EQ(f->History().Steps().Size(), 1u);
  // The remaining step is tile 250's; nothing to undo for 249.
  ASSERT_TRUE(SendKeys({"ctrl+z"}, [&] { return f->RecordTable[250].ranks[0] == 0; }));
  Pump(100);
  ASSERT_TRUE(SendKeys({"ctrl+z", "q"}, [&] { return f->RecordTable[250].ranks[0] == 1; }));
  EXPECT_EQ(f->RecordTable[249], server[249]);
  CloseFrame(f);
}

}  // namespace
