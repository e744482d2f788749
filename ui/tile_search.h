// The window's one background search: at most one tile's breakdown search
// runs on one worker thread at a time. The worker never touches the window;
// it reports that it is done through a callback, and the GUI thread then
// collects the result. No wx here, so the model tests can run it.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "solver/solver.h"

namespace tb::ui {

class TileSearch {
 public:
  // The work itself, run on the worker; it should stop soon once cancel is
  // set (SolveOptions::cancel).
  using Work = std::function<solver::SolveResult(const std::atomic<bool>& cancel)>;
  // Called on the worker as its last act, after the result is stored; it
  // must only hand the news to the GUI thread (e.g. wxEvtHandler::CallAfter).
  using Notify = std::function<void()>;

  TileSearch() = default;
  // Cancels a running search and waits for its worker.
  ~TileSearch();
  TileSearch(const TileSearch&) = delete;
  TileSearch& operator=(const TileSearch&) = delete;

  // Starts work on the worker; false (and nothing started) while an earlier
  // search has not been collected.
  bool Start(Work work, Notify notify);
  // Asks the running search to stop; its result still arrives, marked.
  void Cancel() { cancel_.store(true); }
  bool CancelRequested() const { return cancel_.load(); }
  // A search was started and its result not yet collected.
  bool Busy() const { return worker_.joinable(); }
  // The worker has stored its result (Collect will not wait).
  bool Finished() const { return finished_.load(); }
  // Waits for the worker and hands over its result; nothing when no search
  // was started. Afterwards a new search may start.
  std::optional<solver::SolveResult> Collect();

 private:
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> finished_{false};
  solver::SolveResult result_{};
};

}  // namespace tb::ui
