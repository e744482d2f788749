// Undo and redo: every command that changes the current record is one step
// of the edit history; undo and redo put a record back, show its tile and
// refresh as on a tile change.
#include "ui/breaker_frame.h"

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
  History.Record(tile, before, after);
}

void BreakerFrame::RestoreRecord(uint32_t tile, const tb::TileRecord& record) {
  RecordTable[tile] = record;
  CurrentTile = tile;
  RefreshView(true);
}

void BreakerFrame::OnUndo(wxCommandEvent&) {
  if (auto step = History.Undo()) return RestoreRecord(step->tile, step->before);
  KeyPanel->SetFocus();
}

void BreakerFrame::OnRedo(wxCommandEvent&) {
  if (auto step = History.Redo()) return RestoreRecord(step->tile, step->after);
  KeyPanel->SetFocus();
}
