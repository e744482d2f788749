#include "ui/breaker_frame.h"

#include <wx/sizer.h>

#include <cstdlib>
#include <ctime>

#include "ui/batch_command.h"
#include "ui/history_command.h"
#include "ui/message.h"
#include "ui/overview_command.h"
#include "ui/search_command.h"
#include "ui/status_line.h"
#include "ui/suspicion_watch.h"
#include "ui/ui_texts.h"
#include "ui/window_menu.h"

namespace text = tb::ui::text;
using tb::ui::Utf8;

namespace {

wxButton* MakeButton(wxWindow* parent, const char* label) {
  return new wxButton(parent, wxID_ANY, Utf8(label), wxDefaultPosition, wxDefaultSize, 0);
}

}  // namespace

wxChoice* BreakerFrame::MakeChoice(const char* const* items, size_t count) {
  wxArrayString list;
  for (size_t i = 0; i < count; ++i) list.Add(Utf8(items[i]));
  return new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, list, 0);
}

// The start-up, in an order that matters: the tile index is read before
// the tile buttons exist, the identity exists before the first exchange,
// that exchange merges into the records before anything is shown, and the
// images are loaded before the first refresh uses them.
BreakerFrame::BreakerFrame()
    : wxFrame(nullptr, wxID_ANY, Utf8(text::kTitle), wxDefaultPosition, wxSize(1337, 1036),
              wxDEFAULT_FRAME_STYLE) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));

  KeyPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS);
  KeyPanel->Bind(wxEVT_CHAR_HOOK, &BreakerFrame::OnCharHook, this);

  SetBackgroundColour(*wxWHITE);

  LoadLastTile();

  NextTileButton = MakeButton(this, text::kNextTile);
  Connect(NextTileButton->GetId(), wxEVT_BUTTON, wxCommandEventHandler(BreakerFrame::OnNextTile));
  PrevTileButton = MakeButton(this, text::kPrevTile);
  Connect(PrevTileButton->GetId(), wxEVT_BUTTON, wxCommandEventHandler(BreakerFrame::OnPrevTile));

  // A working directory that cannot be used ends start-up here, before any
  // exchange with the server and before anything could be saved over.
  if (!LoadNearestTable() || !LoadRecordTable() || !LoadContributorUuid() ||
      !CheckServerAddress()) {
    startupFailed_ = true;
    return;
  }

  DownloadAndMerge(tb::sync::WaitMode::Blocking());

  for (unsigned q = 0; q < 4; ++q) {
    CandidatePanels[q] = new wxImagePanel(this);
    DifferencePanels[q] = new wxImagePanel(this);
  }
  TargetPanel = new wxImagePanel(this);
  CompositePanel = new wxImagePanel(this);

  for (unsigned q = 0; q < 4; ++q) {
    NextRankButtons[q] = MakeButton(this, text::kNextRank);
    PrevRankButtons[q] = MakeButton(this, text::kPrevRank);
  }
  Connect(NextRankButtons[0]->GetId(), wxEVT_BUTTON,
          wxCommandEventHandler(BreakerFrame::OnNextRank<0>));
  Connect(NextRankButtons[1]->GetId(), wxEVT_BUTTON,
          wxCommandEventHandler(BreakerFrame::OnNextRank<1>));
  Connect(NextRankButtons[2]->GetId(), wxEVT_BUTTON,
          wxCommandEventHandler(BreakerFrame::OnNextRank<2>));
  Connect(NextRankButtons[3]->GetId(), wxEVT_BUTTON,
          wxCommandEventHandler(BreakerFrame::OnNextRank<3>));
  Connect(PrevRankButtons[0]->GetId(), wxEVT_BUTTON,
          wxCommandEventHandler(BreakerFrame::OnPrevRank<0>));
  Connect(PrevRankButtons[1]->GetId(), wxEVT_BUTTON,
          wxCommandEventHandler(BreakerFrame::OnPrevRank<1>));
  Connect(PrevRankButtons[2]->GetId(), wxEVT_BUTTON,
          wxCommandEventHandler(BreakerFrame::OnPrevRank<2>));
  Connect(PrevRankButtons[3]->GetId(), wxEVT_BUTTON,
          wxCommandEventHandler(BreakerFrame::OnPrevRank<3>));

  auto* mainGrid = new wxGridSizer(3, 4, 5, 5);

  ThresholdSlider =
      new wxSlider(this, wxID_ANY, 255, 0, 255, wxDefaultPosition, wxDefaultSize, wxSL_HORIZONTAL);
  Connect(ThresholdSlider->GetId(), wxEVT_SLIDER,
          wxCommandEventHandler(BreakerFrame::OnControlChanged));

  TileIdLabel = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0);

  wxButton* save = MakeButton(this, text::kSave);
  Connect(save->GetId(), wxEVT_BUTTON, wxCommandEventHandler(BreakerFrame::OnSave));
  wxButton* randomWorst = MakeButton(this, text::kRandomWorst);
  Connect(randomWorst->GetId(), wxEVT_BUTTON, wxCommandEventHandler(BreakerFrame::PickRandomWorst));

  LayerCountChoice = MakeChoice(text::kLayerCounts, 4);
  Connect(LayerCountChoice->GetId(), wxEVT_CHOICE,
          wxCommandEventHandler(BreakerFrame::OnControlChanged));

  auto* controlColumn = new wxGridSizer(7, 1, 3, 3);
  controlColumn->Add(TileIdLabel, 1, wxALIGN_CENTER_VERTICAL);
  controlColumn->Add(save, 1, wxEXPAND);
  controlColumn->Add(PrevTileButton, 1, wxEXPAND);
  controlColumn->Add(NextTileButton, 1, wxEXPAND);
  controlColumn->Add(randomWorst, 1, wxEXPAND);
  controlColumn->Add(LayerCountChoice, 1, wxEXPAND);
  controlColumn->Add(ThresholdSlider, 1, wxEXPAND);
  mainGrid->Add(controlColumn, 1, wxEXPAND);
  mainGrid->Add(TargetPanel, 1, wxEXPAND);
  mainGrid->Add(CompositePanel, 1, wxEXPAND);

  auto* maskColumn = new wxGridSizer(7, 1, 3, 3);
  std::array<wxBoxSizer*, 3> maskRows{};
  for (size_t k = 0; k < 3; ++k) {
    maskRows[k] = new wxBoxSizer(wxHORIZONTAL);
    MaskChoiceTriple& m = MaskChoices[k];
    m.ShapeChoice = MakeChoice(text::kShapes, 3);
    Connect(m.ShapeChoice->GetId(), wxEVT_CHOICE,
            wxCommandEventHandler(BreakerFrame::OnControlChanged));
    m.SetChoice = MakeChoice(text::kSets, 8);
    Connect(m.SetChoice->GetId(), wxEVT_CHOICE,
            wxCommandEventHandler(BreakerFrame::OnControlChanged));
    m.RotationChoice = MakeChoice(text::kRotations, 4);
    Connect(m.RotationChoice->GetId(), wxEVT_CHOICE,
            wxCommandEventHandler(BreakerFrame::OnControlChanged));
    maskRows[k]->Add(m.ShapeChoice, 0, 0);
    maskRows[k]->Add(m.SetChoice, 0, wxLEFT, 3);
    maskRows[k]->Add(m.RotationChoice, 0, wxLEFT, 3);
  }

  for (auto& label : LayerLabels)
    label = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0);
  // Each layer's label stands just above the mask that blends the next
  // layer in.
  for (size_t k = 0; k < 3; ++k) {
    maskColumn->Add(LayerLabels[k], 1, wxALIGN_CENTER_VERTICAL);
    maskColumn->Add(maskRows[k], 1, wxEXPAND);
  }
  maskColumn->Add(LayerLabels[3], 1, wxALIGN_CENTER_VERTICAL);
  mainGrid->Add(maskColumn, 1, wxEXPAND);

  // Rows 1 and 2: the candidates form a 2 x 2 block in the middle columns,
  // each difference map on the outer side of its candidate, and the eight
  // rank buttons one row across the middle ("Предыдущий" left of
  // "Следующий" in every slot).
  struct Cell {
    wxWindow* first;
    wxWindow* second;
  };
  const Cell cells[8] = {
      {DifferencePanels[0], PrevRankButtons[0]}, {CandidatePanels[0], NextRankButtons[0]},
      {CandidatePanels[1], PrevRankButtons[1]},  {DifferencePanels[1], NextRankButtons[1]},
      {PrevRankButtons[3], DifferencePanels[3]}, {NextRankButtons[3], CandidatePanels[3]},
      {PrevRankButtons[2], CandidatePanels[2]},  {NextRankButtons[2], DifferencePanels[2]},
  };
  for (const Cell& cell : cells) {
    auto* slotCell = new wxBoxSizer(wxVERTICAL);
    const bool panelFirst = dynamic_cast<wxImagePanel*>(cell.first) != nullptr;
    slotCell->Add(cell.first, panelFirst ? 1 : 0, wxEXPAND);
    slotCell->Add(cell.second, panelFirst ? 0 : 1, wxEXPAND);
    mainGrid->Add(slotCell, 1, wxEXPAND);
  }

  LoadImageAssets();

  // The fit below makes the window's minimal size grow by the height of
  // the bars the parts add only.
  AddParts();

  SetSizerAndFit(mainGrid);
  Centre(wxBOTH);

  RefreshView(true);
}

// The parts go first, then the image members with the object; the child
// windows and the sizer with the window. Nothing is written.
BreakerFrame::~BreakerFrame() = default;
