// The work a search may do, counted in evaluations (never in time, so the
// same effort gives the same result on any machine), and the caller's
// cancel flag.
#pragma once

#include <atomic>
#include <cstdint>

namespace tb::solver {

class Budget {
 public:
  // With `tally`, what this budget is charged is added there too: the
  // budgets of one search's steps share one count of all its work, though
  // each limits only its own step.
  Budget(uint64_t limit, const std::atomic<bool>* cancel, uint64_t* tally = nullptr)
      : limit_(limit), cancel_(cancel), tally_(tally) {}
  // Counts n evaluations; false once the budget is spent or the search is
  // cancelled.
  bool spend(uint64_t n) {
    used_ += n;
    if (tally_) *tally_ += n;
    return !over();
  }
  bool over() const { return used_ >= limit_ || cancelled(); }
  bool cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }
  uint64_t used() const { return used_; }
  uint64_t left() const { return used_ >= limit_ ? 0 : limit_ - used_; }

 private:
  uint64_t limit_;
  uint64_t used_ = 0;
  const std::atomic<bool>* cancel_;
  uint64_t* tally_;
};

}  // namespace tb::solver
