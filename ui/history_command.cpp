#include "ui/history_command.h"

#include <wx/menu.h>
#include <wx/window.h>

#include "ui/ui_texts.h"

namespace tb::ui {

HistoryCommand::HistoryCommand(WindowHost& host, WindowMenu& menu) : host_(host) {
  menu.Add(WindowMenu::kEditMenu, text::kMenuUndo, &HistoryCommand::OnUndo, this);
  wxMenuItem* redo =
      menu.Add(WindowMenu::kEditMenu, text::kMenuRedo, &HistoryCommand::OnRedo, this);
  redo->AddExtraAccel(wxAcceleratorEntry(wxACCEL_CTRL, 'Y'));
}

void HistoryCommand::RecordEdited(uint32_t tile, const TileRecord& before,
                                  const TileRecord& after) {
  history_.Record(tile, before, after);
}

// Steps of a replaced record describe a record that no longer exists.
void HistoryCommand::RecordsReplaced(const std::vector<uint32_t>& tiles) {
  history_.DropTiles(tiles);
}

void HistoryCommand::OnUndo(wxCommandEvent&) {
  if (auto step = history_.Undo()) return Restore(step->tile, step->before);
  host_.KeyWindow()->SetFocus();
}

void HistoryCommand::OnRedo(wxCommandEvent&) {
  if (auto step = history_.Redo()) return Restore(step->tile, step->after);
  host_.KeyWindow()->SetFocus();
}

void HistoryCommand::Restore(uint32_t tile, const TileRecord& record) {
  host_.Records()[tile] = record;
  host_.ShowTile(tile);
}

}  // namespace tb::ui
