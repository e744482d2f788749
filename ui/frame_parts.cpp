// The parts added to the window: made at start-up around the layout, and
// what they see of the window (WindowHost). The window's news reaches them
// through its list of parts, in the order they were made.
#include <wx/event.h>
#include <wx/menu.h>

#include "ui/batch_command.h"
#include "ui/breaker_frame.h"
#include "ui/history_command.h"
#include "ui/overview_command.h"
#include "ui/search_command.h"
#include "ui/status_line.h"
#include "ui/ui_texts.h"
#include "ui/window_menu.h"
#include "ui/wx_image_ops.h"

void BreakerFrame::AddParts() {
  // Around the layout: the menu bar above it and the status bar below.
  using tb::ui::WindowMenu;
  tb::ui::WindowHost& host = *this;
  status_ = std::make_unique<tb::ui::StatusLine>(host);
  parts_.Add(status_.get());
  menu_ = std::make_unique<WindowMenu>(host, *status_);
  namespace text = tb::ui::text;
  history_ = std::make_unique<tb::ui::HistoryCommand>(host, *menu_);
  parts_.Add(history_.get());
  search_ = std::make_unique<tb::ui::SearchCommand>(host, *menu_, *status_);
  parts_.Add(search_.get());
  batch_ = std::make_unique<tb::ui::BatchCommand>(host, *menu_, *status_);
  parts_.Add(batch_.get());
  overview_ = std::make_unique<tb::ui::OverviewCommand>(host, *menu_);
  parts_.Add(overview_.get());
  menu_->Attach();
}

void BreakerFrame::ShowTile(uint32_t tile) {
  CurrentTile = tile;
  RefreshView(true);
}

void BreakerFrame::JumpToRandomWorst() {
  wxCommandEvent event;
  PickRandomWorst(event);
}

tb::ImageView BreakerFrame::Target() const {
  return targetUsable_ ? tb::ViewOf(TargetImage) : tb::ImageView{};
}

void BreakerFrame::RecordEdited(uint32_t tile, const tb::TileRecord& before,
                                const tb::TileRecord& after) {
  parts_.RecordEdited(tile, before, after);
}

void BreakerFrame::RecordsReplaced(const std::vector<uint32_t>& tiles) {
  parts_.RecordsReplaced(tiles);
}

void BreakerFrame::RecordsChanged() {
  parts_.RecordsChanged();
}
