// The "Подобрать разбор" command (and its guided forms, which keep the
// record's layer count, or its layer count and masks): the current tile's
// breakdown searched on the window's one worker thread while the window
// goes on working. The result replaces the tile's record only when it is
// strictly better than the record at the moment it is applied, never during
// a save's exchange.

#include <utility>

#include "imaging/tile_composite.h"
#include "ui/breaker_frame.h"
#include "ui/message.h"
#include "ui/status_line.h"
#include "ui/ui_texts.h"
#include "ui/wx_image_ops.h"

namespace text = tb::ui::text;
using tb::ui::Utf8;

using tb::ui::kSearchField;

void BreakerFrame::OnSearch(wxCommandEvent&) {
  StartOrStopSearch();
  KeyPanel->SetFocus();
}

void BreakerFrame::OnSearchKeepLayers(wxCommandEvent&) {
  StartOrStopSearch(tb::solver::Keep::Layers);
  KeyPanel->SetFocus();
}

void BreakerFrame::OnSearchKeepMasks(wxCommandEvent&) {
  StartOrStopSearch(tb::solver::Keep::Masks);
  KeyPanel->SetFocus();
}

void BreakerFrame::StartOrStopSearch(tb::solver::Keep keep) {
  if (search_.Busy()) {
    // Stopped: the result still comes back and is then dropped.
    search_.Cancel();
    return;
  }
  if (pendingSearch_) return;  // a result waits for the save to end
  // The worker gets its own copy of the target and of the start; the
  // candidate and mask images and the ranking stay in place for the
  // window's lifetime and are only read.
  tb::RgbImage target;
  if (targetUsable_) {
    const tb::ImageView v = tb::ViewOf(TargetImage);
    target = tb::RgbImage(v.width, v.height);
    std::copy(v.rgb, v.rgb + v.bytes(), target.rgb.begin());
  }
  searchTile_ = CurrentTile;
  auto work = [search = Search, nearest = &NearestTable, assets = assetViews_,
               target = std::move(target), tile = CurrentTile, start = CurrentRecord(),
               keep](const std::atomic<bool>& cancel) {
    tb::solver::SolveOptions options;
    options.cancel = &cancel;
    // What the volunteer settled by hand stays: an empty record keeps
    // nothing, and the search is the plain one.
    options.constraints = tb::solver::KeptFrom(start, keep);
    return search(*nearest, assets, target.view(), tile, start, options);
  };
  search_.Start(std::move(work), [this] { CallAfter(&BreakerFrame::OnSearchFinished); });
  status_->Show(kSearchField, text::kSearchRunning);
}

void BreakerFrame::OnSearchFinished() {
  const bool cancelled = search_.CancelRequested();
  std::optional<tb::solver::SolveResult> result = search_.Collect();
  if (!result) return;
  if (cancelled || result->cancelled) {
    status_->Show(kSearchField, text::kSearchCancelled);
    return;
  }
  pendingSearch_ = FinishedSearch{searchTile_, std::move(*result)};
  if (saveInProgress_) {
    // SaveAndSync applies it when its exchange has ended.
    status_->Show(kSearchField, text::kSearchWaitsForSave);
    return;
  }
  ApplySearchResult();
}

void BreakerFrame::ApplySearchResult() {
  FinishedSearch done = std::move(*pendingSearch_);
  pendingSearch_.reset();
  const tb::TileRecord& found = done.result.record;
  tb::TileRecord& record = RecordTable[done.tile];
  const bool better = found.score < record.score;
  if (better) {
    RecordEdited(done.tile, record, found);
    record = found;
    if (done.tile == CurrentTile) RefreshView(true);
  }
  status_->Show(kSearchField, better ? text::kSearchImproved : text::kSearchNoBetter);
  RecordsChanged();
}
