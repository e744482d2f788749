// How an effort turns into a search: the budget in evaluations and the
// sizes of the beam, the shortlists and the passes.
#pragma once

#include <cstdint>
#include <vector>

#include "solver/peel_search.h"
#include "solver/refine.h"

namespace tb::solver {

struct SearchPlan {
  // The plan's own budget; the steps after it have budgets in proportion
  // (see SolveTile).
  uint64_t evaluations = 0;
  // Match tolerances of the passes: exact first, then looser for tiles that
  // are not exact blends.
  std::vector<uint8_t> tolerances;
  PeelOptions peel;
  RefineOptions refine;
  unsigned refined = 3;    // pool entries improved per pass
  unsigned finalists = 4;  // pool entries scored exactly
};

// How widely a search looks for proposals: as the plan sizes them, or
// wider, for a tile whose breakdown the plan's search left suspicious: the
// peeling shortlists more candidates at each node, and its second pass
// matches with a looser tolerance.
enum class SearchBreadth { Plan, Wide };

SearchPlan PlanFor(uint32_t effort, SearchBreadth breadth = SearchBreadth::Plan);

}  // namespace tb::solver
