// The keyboard, end to end: real X key events (xdotool) into the shown
// window, through KeyPanel's char hook.
#include <gtest/gtest.h>
#include <wx/window.h>

#include "tests/ui/window_harness.h"
#include "ui/breaker_frame.h"

namespace {

using namespace tb::uitest;

TEST(Keyboard, DigitsAndLetterColumnsDriveLayersAndRanks) {
  WorkDir dir;
  tb::RecordTable t = EmptyTable();
  t[249].ranks = {10, 20, 30, 40};
  dir.WriteRecords(t);
  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(FocusFrame());
  ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == f->KeyPanel; }));
  const tb::TileRecord& r = f->RecordTable[249];

  // Every key event as the hook sees it, with the score it finds: a key that
  // refreshed rewrote the score before the next key arrives.
  struct Seen {
    int code;
    uint32_t score;
    int layers;
  };
  std::vector<Seen> seen;
  f->KeyPanel->Bind(wxEVT_CHAR_HOOK, [&](wxKeyEvent& e) {
    seen.push_back(
        {e.GetKeyCode(), f->RecordTable[249].score, f->LayerCountChoice->GetSelection()});
    e.Skip();
  });

  // Right after start-up, 2 selects two layers: slots 2 (base) and 0.
  ASSERT_TRUE(SendKeys({"2"}, [&] { return f->LayerCountChoice->GetSelection() == 1; }));
  EXPECT_EQ(r.layerCountIndex(), 1u);
  EXPECT_EQ(f->LayerQuadrant, (std::array<int32_t, 4>{2, 0, -1, -1}));

  // Q/A step layer 0 (slot 2), W/S layer 1 (slot 0); Shift, Caps Lock and
  // Ctrl change nothing.
  ASSERT_TRUE(
      SendKeys({"q", "shift+q", "Caps_Lock", "q", "Caps_Lock", "ctrl+q", "a", "w", "w", "s", "W"},
               [&] { return r.ranks[0] == 12; }));
  EXPECT_EQ(r.ranks[2], 33);
  EXPECT_EQ(r.ranks[1], 20);
  EXPECT_EQ(r.ranks[3], 40);

  // Layers 2 and 3 are beyond the count: E, D, R, F do nothing, not even a
  // refresh; the keypad's 1 is not the digit 1. The final Q shows they
  // have all been through the hook.
  f->RecordTable[249].score = 4242;
  seen.clear();
  ASSERT_TRUE(SendKeys({"e", "d", "r", "f", "KP_1", "q"}, [&] { return r.ranks[2] == 34; }));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().code, 'Q');
  EXPECT_EQ(seen.back().score, 4242u);
  EXPECT_EQ(seen.back().layers, 1);
  EXPECT_EQ(r.ranks[0], 12);
  EXPECT_EQ(r.ranks[1], 20);
  EXPECT_EQ(r.ranks[3], 40);

  // Four layers make all columns live; 1 goes back to a single layer, where
  // only Q/A act, on slot 0.
  ASSERT_TRUE(SendKeys({"4"}, [&] { return f->LayerCountChoice->GetSelection() == 3; }));
  const auto quadrant = f->LayerQuadrant;
  const uint16_t before = r.ranks[size_t(quadrant[3])];
  ASSERT_TRUE(SendKeys({"r"}, [&] { return r.ranks[size_t(quadrant[3])] == before + 1; }));
  EXPECT_EQ(quadrant, (std::array<int32_t, 4>{2, 1, 3, 0}));  // masks all 0x00
  const uint16_t slot0 = r.ranks[0];
  ASSERT_TRUE(SendKeys({"1", "a"}, [&] { return r.ranks[0] == slot0 - 1; }));
  EXPECT_EQ(f->LayerCountChoice->GetSelection(), 0);
  EXPECT_EQ(f->LayerQuadrant, (std::array<int32_t, 4>{0, -1, -1, -1}));
  // After a click elsewhere the refresh gives the keys back to KeyPanel.
  EXPECT_EQ(wxWindow::FindFocus(), f->KeyPanel);
  CloseFrame(f);
}

}  // namespace
