#include "ui/search_command.h"

#include <wx/window.h>

#include <algorithm>
#include <utility>

#include "imaging/image_view.h"
#include "ui/ui_texts.h"

namespace tb::ui {

SearchCommand::SearchCommand(WindowHost& host, WindowMenu& menu, StatusLine& status)
    : host_(host), status_(status) {
  menu.Add(WindowMenu::kBreakdownMenu, text::kMenuSearch, &SearchCommand::OnSearch, this);
  menu.Add(WindowMenu::kBreakdownMenu, text::kMenuSearchKeepLayers,
           &SearchCommand::OnSearchKeepLayers, this);
  menu.Add(WindowMenu::kBreakdownMenu, text::kMenuSearchKeepMasks,
           &SearchCommand::OnSearchKeepMasks, this);
  // Beside the keyboard table, which the window's own handler reads; both
  // pass the key on.
  host_.KeyWindow()->Bind(wxEVT_CHAR_HOOK, &SearchCommand::OnCharHook, this);
}

SearchCommand::~SearchCommand() {
  search_.Cancel();
  search_.Collect();
}

void SearchCommand::OnSearch(wxCommandEvent&) {
  StartOrStop();
  host_.KeyWindow()->SetFocus();
}

void SearchCommand::OnSearchKeepLayers(wxCommandEvent&) {
  StartOrStop(solver::Keep::Layers);
  host_.KeyWindow()->SetFocus();
}

void SearchCommand::OnSearchKeepMasks(wxCommandEvent&) {
  StartOrStop(solver::Keep::Masks);
  host_.KeyWindow()->SetFocus();
}

// Beyond the keyboard table: Esc stops a running search.
void SearchCommand::OnCharHook(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_ESCAPE && Running()) StartOrStop();
  event.Skip();
}

void SearchCommand::StartOrStop(solver::Keep keep) {
  if (search_.Busy()) {
    // Stopped: the result still comes back and is then dropped.
    search_.Cancel();
    return;
  }
  if (pending_) return;  // a result waits for the save to end
  // The worker gets its own copy of the target and of the start; the
  // candidate and mask images and the ranking stay in place for the
  // window's lifetime and are only read.
  RgbImage target;
  if (const ImageView v = host_.Target(); !v.empty()) {
    target = RgbImage(v.width, v.height);
    std::copy(v.rgb, v.rgb + v.bytes(), target.rgb.begin());
  }
  const uint32_t tile = host_.Tile();
  tile_ = tile;
  auto work = [search = Solve, nearest = &host_.Nearest(), assets = host_.Assets(),
               target = std::move(target), tile, start = host_.Records()[tile],
               keep](const std::atomic<bool>& cancel) {
    solver::SolveOptions options;
    options.cancel = &cancel;
    // What the volunteer settled by hand stays: an empty record keeps
    // nothing, and the search is the plain one.
    options.constraints = solver::KeptFrom(start, keep);
    return search(*nearest, assets, target.view(), tile, start, options);
  };
  search_.Start(std::move(work), [this] { CallAfter(&SearchCommand::OnFinished); });
  status_.Show(kSearchField, text::kSearchRunning);
}

void SearchCommand::OnFinished() {
  const bool cancelled = search_.CancelRequested();
  std::optional<solver::SolveResult> result = search_.Collect();
  if (!result) return;
  if (cancelled || result->cancelled) {
    status_.Show(kSearchField, text::kSearchCancelled);
    return;
  }
  pending_ = FinishedSearch{tile_, std::move(*result)};
  if (host_.SaveRunning()) {
    // ExchangeEnded applies it.
    status_.Show(kSearchField, text::kSearchWaitsForSave);
    return;
  }
  ApplyResult();
}

// Searches that finished during the exchange were held back until now.
void SearchCommand::ExchangeEnded() {
  if (pending_) ApplyResult();
}

void SearchCommand::ApplyResult() {
  FinishedSearch done = std::move(*pending_);
  pending_.reset();
  const TileRecord& found = done.result.record;
  TileRecord& record = host_.Records()[done.tile];
  const bool better = found.score < record.score;
  if (better) {
    host_.RecordEdited(done.tile, record, found);
    record = found;
    if (done.tile == host_.Tile()) host_.ShowTile(done.tile);
  }
  status_.Show(kSearchField, better ? text::kSearchImproved : text::kSearchNoBetter);
  host_.RecordsChanged();
}

}  // namespace tb::ui
