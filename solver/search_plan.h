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

SearchPlan PlanFor(uint32_t effort);

}  // namespace tb::solver
