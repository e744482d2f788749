#include "solver/one_search.h"

#include "solver/search_phases.h"

namespace tb::solver {
namespace {

// The phases up to the first exact breakdown. A phase that spent the plan's
// budget does not end the search: the steps after the plan have budgets of
// their own.
Step Explore(SearchState& s, const TileRecord& start, bool sweep) {
  const Breakdown from = FromRecord(s.rows, start);
  if (Usable(from, s.a)) s.add(from);
  const auto kept = s.keep(from);
  if (sweep && kept && SweepEachDepth(s, *kept) == Step::Exact) return Step::Exact;
  if (s.masksKept && kept && FitEachLayer(s, *kept) == Step::Exact) return Step::Exact;
  if (PeelAndRefine(s) == Step::Exact) return Step::Exact;
  if (s.pool.empty()) return Step::GoOn;
  if (RearrangeWhileBetter(s) == Step::Exact) return Step::Exact;
  if (Deepen(s) == Step::Exact || RearrangeWhileBetter(s) == Step::Exact) return Step::Exact;
  return Restarts(s);
}

}  // namespace

void RunSearch(SearchState& s, const TileRecord& start, bool sweep) {
  Explore(s, start, sweep);
  s.checkFinalists();
  CheckNearTies(s);
}

void RunReseat(SearchState& s, const TileRecord& start) {
  const Breakdown from = FromRecord(s.rows, start);
  if (!Usable(from, s.a) || !s.add(from)) return;
  if (s.check(from) == 0) return;
  ReseatLayers(s);
}

}  // namespace tb::solver
