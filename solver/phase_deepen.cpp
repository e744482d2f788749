// Layers the peeling and the refining lose sight of: a lowest layer, or a
// middle one, that shows on few points, put back in by the least-squares
// fit (InsertLayer).
#include <algorithm>
#include <optional>
#include <vector>

#include "solver/insert_layer.h"
#include "solver/rearrangements.h"
#include "solver/search_phases.h"

namespace tb::solver {
namespace {

// The work of each step, in multiples of the plan's budget: spent only on
// tiles the first passes leave inexact; a quarter of the plan for a tile
// whose error is already spread like noise (Settled).
constexpr uint64_t kDeepenShare = 3;
constexpr uint64_t kSettledShareDivisor = 4;

// A block stands out when its error exceeds the median block's by this
// ratio (8/5).
constexpr uint64_t kStandOutNum = 8, kStandOutDen = 5;

// b's error is spread evenly: no block's distance exceeds the median
// block's by more than kStandOutNum / kStandOutDen (a composite equal to
// the target on most blocks is not settled, whatever the rest).
bool Settled(SearchState& s, const Breakdown& b) {
  s.eval.score(b);
  ++s.evaluations;
  std::vector<uint32_t> sums = s.eval.blockSums();
  const auto middle = sums.begin() + std::ptrdiff_t(sums.size() / 2);
  std::nth_element(sums.begin(), middle, sums.end());
  const uint64_t median = *middle;
  const uint64_t most = *std::max_element(sums.begin(), sums.end());
  return median > 0 && most * kStandOutDen <= median * kStandOutNum;
}

// `from` with a layer put in at each depth, each refined and kept when it
// beats the pool's best; the stack found with the lowest fast score.
std::optional<Breakdown> BestInserted(SearchState& s, const Breakdown& from,
                                      const RefineOptions& refine, Budget& extra) {
  std::optional<Scored> top;
  for (Inserted& next : InsertLayer(from, s.fit, s.eval, extra)) {
    // A stack with fewer layers than kept is a step on the way only: kept
    // as far as it can be, refined, never pooled or scored exactly.
    const bool onTheWay = s.kept.layerCountKept() && next.b.sel + 1 != s.keptCount();
    const KeptParts& rules = onTheWay ? s.keptOnTheWay : s.kept;
    const auto kept = rules.fit(next.b);
    if (!kept || !Usable(*kept, s.a)) continue;
    if (*kept != next.b) {
      next.fast = s.eval.score(*kept);
      ++s.evaluations;
    }
    next.b = *kept;
    s.improve(next.b, next.fast, refine, rules, extra);
    if (!top || next.fast < top->fast) top = Scored{next.b, next.fast};
    if (onTheWay) continue;
    if (next.fast < s.pool.front().fast) {
      s.pool.insert(s.pool.begin(), {next.b, next.fast});
      if (s.checkFinalists() == 0) break;
    } else if (s.check(next.b) == 0) {
      break;
    }
  }
  if (!top) return std::nullopt;
  return top->b;
}

// As BestInserted, ending Exact when the best record is.
Step InsertInto(SearchState& s, const Breakdown& from, const RefineOptions& refine, Budget& extra) {
  BestInserted(s, from, refine, extra);
  return s.stepAfter();
}

// The pool's best stack of sel + 1 layers.
std::optional<Breakdown> BestWith(const SearchState& s, unsigned sel) {
  auto it =
      std::find_if(s.pool.begin(), s.pool.end(), [&](const Scored& x) { return x.b.sel == sel; });
  if (it == s.pool.end()) return std::nullopt;
  return it->b;
}

}  // namespace

// Each step puts one layer in at every depth of a stack and refines what
// comes out:
//  - into the best three-layer stack;
//  - into the best stack when it has fewer, and again into the best of what
//    that gives, up to four layers, so several lost layers come back;
//  - into the best four-layer stack with each of its layers taken out, so a
//    layer found in the wrong place or through the wrong mask moves.
// A stack whose error is spread evenly over the tile, as noise spreads it,
// has every layer that shows clearly; what can be missing is a layer that
// shows faintly, and each step looks for it with a smaller share.
Step Deepen(SearchState& s) {
  const bool settled = Settled(s, s.pool.front().b);
  const RefineOptions refine = s.loosestRefine();
  // Each step has a share of its own, so a costly one leaves the others
  // theirs.
  const uint64_t each =
      settled ? s.plan.evaluations / kSettledShareDivisor : kDeepenShare * s.plan.evaluations;
  if (s.kept.layerCountKept()) {
    // The count cannot change: each layer of the best stack is taken out
    // and put back wherever it fits best.
    const Breakdown best = s.pool.front().b;
    for (unsigned layer = 0; best.sel > 0 && layer <= best.sel; ++layer) {
      Budget moved = s.share(each);
      if (InsertInto(s, WithoutLayer(best, layer), refine, moved) == Step::Exact)
        return Step::Exact;
    }
    return s.stepAfter();
  }
  if (const auto three = BestWith(s, 2)) {
    Budget extra = s.share(each);
    if (InsertInto(s, *three, refine, extra) == Step::Exact) return Step::Exact;
  }
  Budget extra = s.share(each);
  for (Breakdown from = s.pool.front().b; from.sel < 3 && !extra.over();) {
    const auto deeper = BestInserted(s, from, refine, extra);
    if (!deeper || s.exact()) break;
    from = *deeper;
  }
  if (s.exact()) return Step::Exact;
  if (const auto four = BestWith(s, 3)) {
    for (unsigned layer = 0; layer <= four->sel; ++layer) {
      Budget moved = s.share(each);
      if (InsertInto(s, WithoutLayer(*four, layer), refine, moved) == Step::Exact)
        return Step::Exact;
    }
  }
  return s.stepAfter();
}

}  // namespace tb::solver
