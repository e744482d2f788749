// The user's commands. Each changes at most the current tile, one rank of
// the current record or the layer count, then refreshes the view; the save
// is the exception.
#include <cstdlib>

#include "ui/breaker_frame.h"
#include "ui/key_commands.h"
#include "ui/pick_random_worst.h"

void BreakerFrame::OnNextTile(wxCommandEvent&) {
  if (CurrentTile < tb::kLastTile) ++CurrentTile;
  RefreshView(true);
}

void BreakerFrame::OnPrevTile(wxCommandEvent&) {
  if (CurrentTile != 0) --CurrentTile;
  RefreshView(true);
}

// The edits below are each one step, which the parts hear of (the edit
// history keeps it).
void BreakerFrame::EditCurrentRecord(const std::function<void()>& edit) {
  const uint32_t tile = CurrentTile;
  const tb::TileRecord before = RecordTable[tile];
  edit();
  tb::TileRecord& after = RecordTable[tile];
  // A changed breakdown that could not be scored (an image it uses, or the
  // tile's own, is missing) must not keep the old breakdown's score.
  tb::TileRecord unscored = after;
  unscored.score = before.score;
  if (!lastRefreshScored_ && unscored != before) after.score = tb::EmptyScore;
  RecordEdited(tile, before, after);
}

template <unsigned Slot>
void BreakerFrame::OnNextRank(wxCommandEvent&) {
  EditCurrentRecord([this] {
    auto& rank = CurrentRecord().ranks[Slot];
    rank = tb::ui::SteppedRank(rank, true);
    RefreshView(false);
  });
}

template <unsigned Slot>
void BreakerFrame::OnPrevRank(wxCommandEvent&) {
  EditCurrentRecord([this] {
    auto& rank = CurrentRecord().ranks[Slot];
    rank = tb::ui::SteppedRank(rank, false);
    RefreshView(false);
  });
}

template void BreakerFrame::OnNextRank<0>(wxCommandEvent&);
template void BreakerFrame::OnNextRank<1>(wxCommandEvent&);
template void BreakerFrame::OnNextRank<2>(wxCommandEvent&);
template void BreakerFrame::OnNextRank<3>(wxCommandEvent&);
template void BreakerFrame::OnPrevRank<0>(wxCommandEvent&);
template void BreakerFrame::OnPrevRank<1>(wxCommandEvent&);
template void BreakerFrame::OnPrevRank<2>(wxCommandEvent&);
template void BreakerFrame::OnPrevRank<3>(wxCommandEvent&);

// The slider and every choice: the refresh reads them into the record.
void BreakerFrame::OnControlChanged(wxCommandEvent&) {
  EditCurrentRecord([this] { RefreshView(false); });
}

void BreakerFrame::OnSave(wxCommandEvent&) {
  SaveAndSync();
}

void BreakerFrame::PickRandomWorst(wxCommandEvent&) {
  const unsigned k = static_cast<unsigned>(std::rand()) % tb::ui::kRandomWorstRange;
  CurrentTile = tb::ui::PickRandomWorst(RecordTable, k);
  RefreshView(true);
}

void BreakerFrame::StepLayerRank(int slot, bool up) {
  if (slot < 0 || slot > 3) return;
  EditCurrentRecord([&] {
    auto& rank = CurrentRecord().ranks[size_t(slot)];
    rank = tb::ui::SteppedRank(rank, up);
    RefreshView(false);
  });
}

// Runs while KeyPanel has the focus, which every refresh gives it. The keys
// address layers; a layer beyond the layer count has no slot, and its keys
// do nothing at all.
void BreakerFrame::OnCharHook(wxKeyEvent& event) {
  const tb::ui::KeyCommand command = tb::ui::KeyCommandFor(event.GetKeyCode());
  switch (command.kind) {
    case tb::ui::KeyCommand::kLayerCount:
      // Setting a selection from code sends no choice event.
      EditCurrentRecord([&] {
        LayerCountChoice->SetSelection(int(command.value));
        RefreshView(false);
      });
      break;
    case tb::ui::KeyCommand::kStepLayer:
      if (LayerQuadrant[command.value] >= 0)
        StepLayerRank(LayerQuadrant[command.value], command.up);
      break;
    case tb::ui::KeyCommand::kNone:
      break;
  }
  event.Skip();
}
