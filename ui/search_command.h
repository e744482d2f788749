// "Подобрать разбор" (Разбор, Ctrl+B) and its guided forms, which keep the
// record's layer count (Ctrl+Shift+L), or its layer count and masks
// (Ctrl+Shift+M): the current tile's breakdown searched on the window's one
// worker thread while the window goes on working; the command again, or
// Esc on the key panel, stops it. The result replaces the tile's record
// only when it is strictly better than the record at the moment it is
// applied, as one step of the history, and never during a save's exchange:
// a result that arrives then waits for its end.
#pragma once

#include <wx/event.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "solver/solver.h"
#include "ui/status_line.h"
#include "ui/tile_search.h"
#include "ui/window_host.h"
#include "ui/window_menu.h"
#include "ui/window_part.h"

namespace tb::ui {

class SearchCommand : public wxEvtHandler, public WindowPart {
 public:
  using SearchFunction =
      std::function<solver::SolveResult(const NearestTable&, const AssetViews&, ImageView, uint32_t,
                                        const TileRecord&, const solver::SolveOptions&)>;

  SearchCommand(WindowHost& host, WindowMenu& menu, StatusLine& status);
  // A running search is stopped and waited for: what it reads goes with the
  // window.
  ~SearchCommand() override;
  SearchCommand(const SearchCommand&) = delete;
  SearchCommand& operator=(const SearchCommand&) = delete;

  // Starts the search of the current tile, keeping `keep` of its record,
  // or stops the running one.
  void StartOrStop(solver::Keep keep = solver::Keep::Nothing);
  bool Running() const { return search_.Busy(); }

  // The search the command runs; tests may put a stand-in here.
  SearchFunction Solve = [](const NearestTable& nearest, const AssetViews& assets, ImageView target,
                            uint32_t tile, const TileRecord& start,
                            const solver::SolveOptions& options) {
    return solver::SolveTile(nearest, assets, target, tile, start, options);
  };

  void ExchangeEnded() override;

 private:
  void OnSearch(wxCommandEvent& event);
  void OnSearchKeepLayers(wxCommandEvent& event);
  void OnSearchKeepMasks(wxCommandEvent& event);
  void OnCharHook(wxKeyEvent& event);
  // The worker's news, on the GUI thread.
  void OnFinished();
  // Applies a finished search's result (held back while a save runs).
  void ApplyResult();

  WindowHost& host_;
  StatusLine& status_;
  struct FinishedSearch {
    uint32_t tile = 0;
    solver::SolveResult result;
  };
  std::optional<FinishedSearch> pending_;
  uint32_t tile_ = 0;  // the tile being searched

  // Last: destroyed first, so the worker is stopped before the rest goes.
  TileSearch search_;
};

}  // namespace tb::ui
