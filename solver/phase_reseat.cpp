// A layer chosen anew with the others fixed: what the search's moves, which
// change one candidate or one mask at a time, do not reach when a faint,
// mostly covered layer is wrong in its candidate and its mask together, or
// sits at the wrong depth, or the stack has one layer too many or too few.
#include <optional>
#include <vector>

#include "solver/insert_layer.h"
#include "solver/rearrangements.h"
#include "solver/search_phases.h"

namespace tb::solver {
namespace {

// Rounds from the best record while a round finds a better one.
constexpr unsigned kRounds = 4;
// At each depth, the masks whose best candidate the fit ranks highest, and
// through each the candidates it ranks first (InsertFitted).
constexpr size_t kMasksTried = 4;
constexpr size_t kCandidatesTried = 64;
// A stack found is refined, with this share of the plan's budget, only when
// its fast score is within 1/kRefineMargin of the pool's best: the right
// layer in the right place lands that close at once on these tiles (most
// stacks of a wrong choice land further off), and refining the others is
// most of what the move would cost.
constexpr uint64_t kRefineShareDivisor = 2;
constexpr uint64_t kRefineMargin = 256;
// Of a stack's stacks of one layer fewer, those the first round goes on
// from: the one whose left-out layer was too many most often refines best,
// and three of four find nearly all that four do, at five sixths of the cost.
constexpr size_t kFewerTried = 3;

// `from` with a layer put in at `depth` (InsertFitted), refined when it is
// close, put first in the pool when it beats the pool's best, and scored
// exactly.
Step InsertRefined(SearchState& s, const Breakdown& from, unsigned depth,
                   const RefineOptions& refine) {
  auto next =
      InsertFitted(from, depth, kMasksTried, kCandidatesTried, s.fit, s.eval, s.evaluations);
  if (!next) return Step::GoOn;
  const auto kept = s.keep(next->b);
  if (!kept) return Step::GoOn;
  if (*kept != next->b) {
    next->fast = s.eval.score(*kept);
    ++s.evaluations;
  }
  next->b = *kept;
  const FastScore front = s.pool.front().fast;
  if (next->fast > front + front / kRefineMargin) return Step::GoOn;
  Budget extra = s.share(s.plan.evaluations / kRefineShareDivisor);
  s.improve(next->b, next->fast, refine, s.kept, extra);
  if (next->fast < s.pool.front().fast) s.pool.insert(s.pool.begin(), {next->b, next->fast});
  return s.check(next->b) == 0 ? Step::Exact : Step::GoOn;
}

// b with each layer taken out and put back at every depth but the top
// (the top layer shows clearly, and refining finds it), and with one layer
// more at every depth under four.
Step ReseatEach(SearchState& s, const Breakdown& b, const RefineOptions& refine) {
  for (unsigned layer = 0; b.sel >= 1 && layer <= b.sel; ++layer) {
    const Breakdown without = WithoutLayer(b, layer);
    for (unsigned depth = 0; depth <= without.sel; ++depth) {
      if (s.budget.cancelled()) return Step::BudgetSpent;
      if (InsertRefined(s, without, depth, refine) == Step::Exact) return Step::Exact;
    }
  }
  for (unsigned depth = 0; b.sel < 3 && depth <= b.sel + 1; ++depth) {
    if (s.budget.cancelled()) return Step::BudgetSpent;
    if (InsertRefined(s, b, depth, refine) == Step::Exact) return Step::Exact;
  }
  return Step::GoOn;
}

// ReseatEach from b (three layers or more) with one of its layers left out
// and the rest refined, from the kFewerTried such stacks that refine best:
// a stack with a layer too many whose others are not quite right either,
// or whose faint layer belongs elsewhere.
Step ReseatEachFewer(SearchState& s, const Breakdown& b, const RefineOptions& refine) {
  std::vector<Scored> fewer;
  for (unsigned layer = 0; layer <= b.sel; ++layer) {
    const auto kept = s.keep(WithoutLayer(b, layer));
    if (!kept) continue;
    Scored next{*kept, s.eval.score(*kept)};
    Budget extra = s.share(s.plan.evaluations / kRefineShareDivisor);
    extra.spend(1);
    s.improve(next.b, next.fast, refine, s.kept, extra);
    fewer.push_back(next);
  }
  SortPool(fewer);
  for (size_t k = 0; k < fewer.size() && k < kFewerTried; ++k)
    if (ReseatEach(s, fewer[k].b, refine) == Step::Exact) return Step::Exact;
  return Step::GoOn;
}

}  // namespace

Step ReseatLayers(SearchState& s) {
  const RefineOptions refine = s.loosestRefine();
  for (unsigned round = 0; round < kRounds && s.best && !s.budget.cancelled(); ++round) {
    const uint32_t before = s.bestScore();
    const Breakdown b = FromRecord(s.rows, *s.best);
    if (ReseatEach(s, b, refine) == Step::Exact) return Step::Exact;
    // The first round also goes through one layer fewer; a round after it
    // starts from a better record, whose own layers come first.
    if (round == 0 && b.sel >= 2 && ReseatEachFewer(s, b, refine) == Step::Exact)
      return Step::Exact;
    if (s.bestScore() >= before) break;
  }
  return s.stepAfter();
}

}  // namespace tb::solver
