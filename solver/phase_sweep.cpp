// A nearly exact start with a layer lost: every candidate through every
// mask at each depth.
#include <vector>

#include "solver/insert_layer.h"
#include "solver/search_phases.h"

namespace tb::solver {

// Each depth is swept from the same b, so a stack found at one depth does not feed the next.
Step SweepEachDepth(SearchState& s, const Breakdown& b) {
  const RefineOptions refine = s.loosestRefine();
  std::vector<unsigned> depths{0};
  // With b.sel == 2 the depths run 0, 3, 2, 1.
  for (unsigned d = b.sel + 1; d >= 1; --d) depths.push_back(d);
  for (unsigned depth : depths) {
    auto next = SweepLayer(b, depth, s.a, s.eval, s.cancel, &s.evaluations);
    if (!next) continue;
    const auto kept = s.keep(next->b);
    if (!kept) continue;
    // The sweep's score belongs to the stack it returned. When keep hands back a different one, it
    // is scored again before improve starts from it.
    if (*kept != next->b) {
      next->fast = s.eval.score(*kept);
      ++s.evaluations;
    }
    next->b = *kept;
    Budget extra = s.share(s.plan.evaluations / 2);
    s.improve(next->b, next->fast, refine, s.kept, extra);
    if (s.pool.empty() || next->fast < s.pool.front().fast)
      s.pool.insert(s.pool.begin(), {next->b, next->fast});
    if (s.check(next->b) == 0) return Step::Exact;
  }
  return s.stepAfter();
}

}  // namespace tb::solver
