// Undo and redo: every command that changes the current record is one step
// of the edit history; undo and redo put a record back, show its tile and
// refresh as on a tile change.
#include "ui/breaker_frame.h"

void BreakerFrame::EditCurrentRecord(const std::function<void()>& edit) {
  const uint32_t tile = CurrentTile;
  const tb::TileRecord before = RecordTable[tile];
  edit();
  History.Record(tile, before, RecordTable[tile]);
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
