// The window's search of many tiles: one run of solver::SolveTiles at a
// time, driven from a thread of its own so that the window never waits for
// it. The run's callbacks come on that thread and on the workers; they must
// only hand their news to the GUI thread (e.g. wxEvtHandler::CallAfter).
// No wx here.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "data/record_table.h"
#include "solver/solve_run.h"

namespace tb::ui {

class BatchSearch {
 public:
  struct Run {
    const NearestTable* nearest = nullptr;  // outlives the run
    AssetViews assets;                      // images that outlive the run
    solver::TargetLoader target;
    std::vector<uint32_t> tiles;
    // The records the searches start from, copied on the GUI thread.
    std::unique_ptr<RecordTable> starts;
    // effort, seed, threads and the callbacks; stop and cancel are set here.
    solver::RunOptions options;
    // On the driver thread, as its last act, after every other callback.
    std::function<void()> ended;
  };

  BatchSearch() = default;
  // Cancels a running search and waits for it.
  ~BatchSearch();
  BatchSearch(const BatchSearch&) = delete;
  BatchSearch& operator=(const BatchSearch&) = delete;

  // False (and nothing started) while an earlier run has not been joined.
  bool Start(Run run);
  // The tiles in hand are finished, no new one is taken.
  void Stop() { stop_.store(true); }
  // As Stop, and the searches in hand are cut short.
  void Cancel();
  bool StopRequested() const { return stop_.load(); }
  // A run was started and not yet joined.
  bool Busy() const { return driver_.joinable(); }
  // Waits for the run to end (at once after `ended` was called).
  void Join();

 private:
  std::thread driver_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cancel_{false};
};

}  // namespace tb::ui
