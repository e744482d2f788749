// One layer more, at any depth of a stack: the peeling and the refining,
// which change one thing at a time, lose sight of a layer that shows on only
// a few points, and a restart adds only bases. With the other layers fixed,
// the least-squares fit (LayerFit) proposes for each mask the candidate that
// best explains what they leave of the target; the best proposals of each
// depth are scored.
#pragma once

#include <atomic>
#include <optional>
#include <vector>

#include "solver/breakdown.h"
#include "solver/budget.h"
#include "solver/fast_evaluator.h"
#include "solver/layer_fit.h"
#include "solver/prepared_assets.h"

namespace tb::solver {

struct Inserted {
  Breakdown b;
  FastScore fast = 0;
  unsigned depth = 0;  // of the new layer
};

// The best stack with one layer more than b (which has at most three) at
// each depth where the fit finds a layer that lowers the error, by fast
// score, the top first; fewer when the budget runs out.
std::vector<Inserted> InsertLayer(const Breakdown& b, LayerFit& fit, FastEvaluator& eval,
                                  Budget& budget);

// b with one layer more (b has at most three) at `depth`, every candidate
// tried through every mask: for a stack that is off on a few pixels, where
// the missing layer shows too faintly (under a mask near 255) for any
// matching to see it. A try recomputes only the blocks where the new layer
// can show and stops once it cannot beat the best so far, so this costs far
// less than it counts. No budget limits it; with `evaluations`, what it
// counts is added there: one for each mask, and one for each
// kTriesPerEvaluation tries. The best found; none when cancelled first.
std::optional<Inserted> SweepLayer(const Breakdown& b, unsigned depth, const PreparedAssets& assets,
                                   FastEvaluator& eval, const std::atomic<bool>* cancel,
                                   uint64_t* evaluations = nullptr);

}  // namespace tb::solver
