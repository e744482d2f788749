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

// b with `candidate` put in at depth `depth` through `mask` (b has at most
// three layers): at depth 0 the new base, the old base then showing through
// `mask`; the layers from `depth` up move up one with their masks.
Breakdown WithLayer(const Breakdown& b, unsigned depth, uint16_t candidate, uint8_t mask);

// The best stack with one layer more than b (which has at most three) at
// each depth where the fit finds a layer that lowers the error, by fast
// score, the top first; fewer when the budget runs out.
std::vector<Inserted> InsertLayer(const Breakdown& b, LayerFit& fit, FastEvaluator& eval,
                                  Budget& budget);

// b with one layer more (b has at most three) at `depth`, chosen more
// closely than InsertLayer does: through each of the `masks` masks whose
// best candidate the fit ranks highest at that depth, the `candidates`
// candidates it ranks first through that mask, each tried on the fast
// measure. Where the fit's one pick per mask is a near twin of the right
// candidate, or the right mask's pick ranks just below another's, this
// still finds it, at a small part of a sweep's cost. The best found; none
// when the fit finds no layer that lowers the error. What it costs is
// added to `evaluations` (the fit, one for each mask and one for each
// kTriesPerEvaluation tries).
std::optional<Inserted> InsertFitted(const Breakdown& b, unsigned depth, size_t masks,
                                     size_t candidates, LayerFit& fit, FastEvaluator& eval,
                                     uint64_t& evaluations);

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
