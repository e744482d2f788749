/*
 * Runs one piece of work on a thread that stays joinable, and so marks the search as busy, until
 * Collect joins it.
 */
#include "ui/tile_search.h"

#include <utility>

namespace tb::ui {

TileSearch::~TileSearch() {
  Cancel();
  if (worker_.joinable()) worker_.join();
}

bool TileSearch::Start(Work work, Notify notify) {
  if (worker_.joinable()) return false;
  cancel_.store(false);
  finished_.store(false);
  worker_ = std::thread([this, work = std::move(work), notify = std::move(notify)] {
    result_ = work(cancel_);
    // Set only after result_ is written, so true means the result is complete.
    finished_.store(true);
    if (notify) notify();
  });
  return true;
}

std::optional<solver::SolveResult> TileSearch::Collect() {
  if (!worker_.joinable()) return std::nullopt;
  worker_.join();
  return result_;
}

}  // namespace tb::ui
