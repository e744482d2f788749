/*
 * Runs solver::SolveTiles on a thread that owns the Run, steered by two atomic flags; even a
 * finished run must be joined before Start accepts another.
 */
#include "ui/batch_search.h"

#include <utility>

namespace tb::ui {

BatchSearch::~BatchSearch() {
  // Joining is a must: destroying a joinable std::thread terminates the program.
  Cancel();
  Join();
}

bool BatchSearch::Start(Run run) {
  if (driver_.joinable()) return false;
  stop_.store(false);
  cancel_.store(false);
  run.options.stop = &stop_;
  run.options.cancel = &cancel_;
  driver_ = std::thread([run = std::move(run)] {
    solver::SolveTiles(*run.nearest, run.assets, run.target, run.tiles, *run.starts, run.options);
    if (run.ended) run.ended();
  });
  return true;
}

void BatchSearch::Cancel() {
  stop_.store(true);
  cancel_.store(true);
}

void BatchSearch::Join() {
  if (driver_.joinable()) driver_.join();
}

}  // namespace tb::ui
