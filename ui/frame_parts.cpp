// The parts added to the window: made at the end of start-up around the
// layout, and what they see of the window (WindowHost). The window's news
// reaches them through its list of parts: the watch of the measures first
// (a record that changed is sent to be measured, one without a score loses
// its measure, before the others read them), then the status line, the
// one-tile search before the run of many tiles, the overview last.
#include <wx/event.h>

#include <initializer_list>
#include <memory>

#include "ui/batch_command.h"
#include "ui/breaker_frame.h"
#include "ui/history_command.h"
#include "ui/overview_command.h"
#include "ui/search_command.h"
#include "ui/status_line.h"
#include "ui/suspicion_watch.h"
#include "ui/window_menu.h"
#include "ui/wx_image_ops.h"

void BreakerFrame::AddParts() {
  using namespace tb::ui;
  WindowHost& host = *this;
  // The status bar below the layout; the menu bar above it once every part
  // has put its commands in.
  status_ = std::make_unique<StatusLine>(host);
  menu_ = std::make_unique<WindowMenu>(host, *status_);
  history_ = std::make_unique<HistoryCommand>(host, *menu_);
  search_ = std::make_unique<SearchCommand>(host, *menu_, *status_);
  batch_ = std::make_unique<BatchCommand>(host, *menu_, *status_);
  overview_ = std::make_unique<OverviewCommand>(host, *menu_);
  menu_->Attach();
  // Every tile is sent to be measured now, the records as start-up left them.
  watch_ = std::make_unique<SuspicionWatch>(host, suspicions_);
  for (WindowPart* part :
       std::initializer_list<WindowPart*>{watch_.get(), status_.get(), history_.get(),
                                          search_.get(), batch_.get(), overview_.get()})
    parts_.Add(part);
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

void BreakerFrame::SuspicionsChanged() {
  parts_.SuspicionsChanged();
}
