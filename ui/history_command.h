// Undo and redo ("Правка"): every command that changes a record is one step
// of the edit history; undo and redo put a record back, show its tile and
// refresh as on a tile change. A record replaced from elsewhere (a merge, a
// run of many tiles) takes its steps with it.
#pragma once

#include <wx/event.h>

#include <cstdint>
#include <vector>

#include "ui/edit_history.h"
#include "ui/window_host.h"
#include "ui/window_menu.h"
#include "ui/window_part.h"

namespace tb::ui {

class HistoryCommand : public wxEvtHandler, public WindowPart {
 public:
  HistoryCommand(WindowHost& host, WindowMenu& menu);

  const EditHistory& Steps() const { return history_; }

  void RecordEdited(uint32_t tile, const TileRecord& before, const TileRecord& after) override;
  void RecordsReplaced(const std::vector<uint32_t>& tiles) override;

 private:
  void OnUndo(wxCommandEvent& event);
  void OnRedo(wxCommandEvent& event);
  // Puts a record in place as the history asks, shows its tile, refreshes.
  void Restore(uint32_t tile, const TileRecord& record);

  WindowHost& host_;
  EditHistory history_;
};

}  // namespace tb::ui
