// The phases of one search of a tile, each in a file of its own. RunSearch
// (one_search.h) takes them in order and stops at the first that ends
// Exact. Each charges its work to the plan's budget (SearchState::budget)
// or to a share of its own, as solver.h lists.
#pragma once

#include "solver/breakdown.h"
#include "solver/search_state.h"

namespace tb::solver {

// A start off on a few pixels: the best stack SweepLayer finds from b at
// each depth (every candidate through every mask), refined and checked: a
// new base first (the layer most often lost), then from the top down.
Step SweepEachDepth(SearchState& s, const Breakdown& b);

// With the masks kept, the candidates are what is left: from the top layer
// down, each takes the candidate the least-squares fit ranks first against
// the others, a few times over, then the stack is refined.
Step FitEachLayer(SearchState& s, Breakdown b);

// The plan's passes, one per tolerance: the peeling's proposals pooled,
// the best few scored exactly, the most promising refined. BudgetSpent when
// the plan's budget ran out.
Step PeelAndRefine(SearchState& s);

// The best stack in other arrangements, each scored as it is and then
// refined, again as long as that finds a better stack.
Step RearrangeWhileBetter(SearchState& s);

// Layers the peeling and the refining lose sight of, put back in at every
// depth by the least-squares fit; a smaller share when the pool's best
// stack's error is spread like noise.
Step Deepen(SearchState& s);

// What is left of the plan's budget: the best stack with its layer count or
// one mask changed at random, then refined. BudgetSpent when it ran out.
Step Restarts(SearchState& s);

// The best record's near twins, found on the fast measure and scored
// exactly.
Step CheckNearTies(SearchState& s);

// From the best record, one layer chosen anew with the others fixed: each
// layer taken out and put back at every depth, and one more put in, each
// through the masks and candidates the least-squares fit ranks first and
// refined when close; the same from each stack of one layer fewer; again
// from the new best record while that finds one (phase_reseat.cpp).
Step ReseatLayers(SearchState& s);

}  // namespace tb::solver
