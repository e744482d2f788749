// Where the controls and panels land on screen.
#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/sizer.h>

#include "tests/ui/window_harness.h"
#include "ui/breaker_frame.h"
#include "ui/ui_texts.h"

namespace {

using namespace tb::uitest;

wxRect R(const wxWindow* w) {
  return w->GetScreenRect();
}

TEST(Layout, TopRowCandidateBlockAndRankButtons) {
  WorkDir dir;
  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  const auto& cp = f->CandidatePanels;
  const auto& dp = f->DifferencePanels;

  // The client area is the layout's minimal size, which is also the least
  // the window can be made.
  EXPECT_EQ(f->GetClientSize(), f->GetSizer()->GetMinSize());
  EXPECT_EQ(f->GetMinClientSize(), f->GetClientSize());
  // Centred on the display.
  const wxRect screen = wxDisplay(0u).GetGeometry();
  EXPECT_NEAR(R(f).GetLeft() + R(f).GetWidth() / 2, screen.GetWidth() / 2, 2);
  EXPECT_NEAR(R(f).GetTop() + R(f).GetHeight() / 2, screen.GetHeight() / 2, 30);

  // Top row, left to right: commands, target, composite, labels and masks.
  const int top = R(f->TargetPanel).GetTop();
  EXPECT_EQ(R(f->CompositePanel).GetTop(), top);
  EXPECT_LE(R(f->TileIdLabel).GetTop(), top + 20);
  EXPECT_LE(R(f->LayerLabels[0]).GetTop(), top + 20);
  EXPECT_LT(R(f->NextTileButton).GetRight(), R(f->TargetPanel).GetLeft());
  EXPECT_LT(R(f->TargetPanel).GetRight(), R(f->CompositePanel).GetLeft());
  EXPECT_LT(R(f->CompositePanel).GetRight(), R(f->MaskChoices[0].ShapeChoice).GetLeft());
  // Command column, top to bottom.
  const wxWindow* column[] = {f->TileIdLabel, f->PrevTileButton, f->NextTileButton,
                              f->LayerCountChoice, f->ThresholdSlider};
  for (size_t i = 1; i < std::size(column); ++i)
    EXPECT_LT(R(column[i - 1]).GetTop(), R(column[i]).GetTop()) << i;
  // Each layer label above the mask that blends the next layer in.
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_LT(R(f->LayerLabels[k]).GetBottom(), R(f->MaskChoices[k].ShapeChoice).GetTop());
    EXPECT_GT(R(f->LayerLabels[k + 1]).GetTop(), R(f->MaskChoices[k].ShapeChoice).GetBottom());
    EXPECT_LT(R(f->MaskChoices[k].ShapeChoice).GetRight(),
              R(f->MaskChoices[k].SetChoice).GetLeft());
    EXPECT_LT(R(f->MaskChoices[k].SetChoice).GetRight(),
              R(f->MaskChoices[k].RotationChoice).GetLeft());
  }

  // Candidates: a 2 x 2 block under target and composite, slot q in
  // quadrant q; each difference map on the outer side of its candidate.
  EXPECT_EQ(R(cp[0]).GetLeft(), R(f->TargetPanel).GetLeft());
  EXPECT_EQ(R(cp[1]).GetLeft(), R(f->CompositePanel).GetLeft());
  EXPECT_EQ(R(cp[0]).GetTop(), R(cp[1]).GetTop());
  EXPECT_GT(R(cp[0]).GetTop(), R(f->TargetPanel).GetBottom());
  EXPECT_EQ(R(cp[3]).GetLeft(), R(cp[0]).GetLeft());
  EXPECT_EQ(R(cp[2]).GetLeft(), R(cp[1]).GetLeft());
  EXPECT_GT(R(cp[3]).GetTop(), R(cp[0]).GetBottom());
  EXPECT_EQ(R(cp[3]).GetTop(), R(cp[2]).GetTop());
  for (size_t q : {0u, 3u}) {
    EXPECT_LT(R(dp[q]).GetRight(), R(cp[q]).GetLeft()) << q;
    EXPECT_EQ(R(dp[q]).GetTop(), R(cp[q]).GetTop()) << q;
  }
  for (size_t q : {1u, 2u}) {
    EXPECT_GT(R(dp[q]).GetLeft(), R(cp[q]).GetRight()) << q;
    EXPECT_EQ(R(dp[q]).GetTop(), R(cp[q]).GetTop()) << q;
  }
  // All grid cells alike: the image cells are as wide as the command column.
  EXPECT_EQ(R(f->TargetPanel).GetWidth(), R(f->NextTileButton).GetWidth());
  EXPECT_EQ(R(f->TargetPanel).GetSize(), R(f->CompositePanel).GetSize());

  // The rank buttons: one band across the middle, upper slots' buttons under
  // their panels, lower slots' above theirs, "Предыдущий" left in each slot.
  const wxButton* upper[] = {f->PrevRankButtons[0], f->NextRankButtons[0], f->PrevRankButtons[1],
                             f->NextRankButtons[1]};
  const wxButton* lower[] = {f->PrevRankButtons[3], f->NextRankButtons[3], f->PrevRankButtons[2],
                             f->NextRankButtons[2]};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(R(upper[i]).GetTop(), R(upper[0]).GetTop()) << i;
    EXPECT_EQ(R(lower[i]).GetTop(), R(lower[0]).GetTop()) << i;
    EXPECT_EQ(R(lower[i]).GetLeft(), R(upper[i]).GetLeft()) << i;
    if (i > 0) {
      EXPECT_LT(R(upper[i - 1]).GetRight(), R(upper[i]).GetLeft()) << i;
    }
  }
  EXPECT_EQ(R(upper[0]).GetTop(), R(cp[0]).GetBottom() + 1);
  EXPECT_EQ(R(lower[0]).GetTop(), R(upper[0]).GetBottom() + 1 + 5);
  EXPECT_EQ(R(cp[3]).GetTop(), R(lower[0]).GetBottom() + 1);
  EXPECT_EQ(f->PrevRankButtons[0]->GetLabel(), wxString::FromUTF8(tb::ui::text::kPrevRank));
  EXPECT_EQ(f->NextRankButtons[0]->GetLabel(), wxString::FromUTF8(tb::ui::text::kNextRank));

  // KeyPanel: a shown child without children of its own, in no sizer.
  EXPECT_TRUE(f->KeyPanel->IsShown());
  EXPECT_TRUE(f->KeyPanel->GetChildren().empty());
  EXPECT_EQ(f->KeyPanel->GetContainingSizer(), nullptr);

  // Enlarged, all cells grow alike.
  const wxSize before = R(f->TargetPanel).GetSize();
  f->SetClientSize(f->GetClientSize() + wxSize(400, 300));
  PumpUntil([&] { return R(f->TargetPanel).GetWidth() > before.GetWidth(); });
  EXPECT_EQ(R(f->TargetPanel).GetWidth(), before.GetWidth() + 100);
  EXPECT_EQ(R(cp[0]).GetSize(), R(dp[0]).GetSize());
  CloseFrame(f);
}

}  // namespace
