// "Обзор тайлов" (Переход, Ctrl+T): opens the overview window, or brings
// the open one forward. A tile opened from it is a tile change of the main
// window, which comes forward; the overview stays open.
#include <filesystem>

#include "ui/breaker_frame.h"
#include "ui/overview_frame.h"

void BreakerFrame::OnOverview(wxCommandEvent&) {
  ShowOverview();
}

void BreakerFrame::ShowOverview() {
  if (!overview_) {
    tb::ui::ThumbnailSource source;
    source.nearest = &NearestTable;
    source.assets = assetViews_;
    source.dir = std::filesystem::absolute(".");
    source.assetSide = assetSide_;
    overview_ = new tb::ui::OverviewFrame(this, RecordTable, source, [this](uint32_t tile) {
      ShowTile(tile);
      Raise();
    });
  }
  overview_->Show();
  overview_->Raise();
  overview_->Grid()->SetFocus();
}
