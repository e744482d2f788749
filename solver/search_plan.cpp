#include "solver/search_plan.h"

#include <algorithm>

namespace tb::solver {

namespace {

// The wide search's shortlist and its second pass's tolerance.
constexpr unsigned kWideShortlist = 128;
constexpr uint8_t kWideTolerance = 8;

}  // namespace

SearchPlan PlanFor(uint32_t effort, SearchBreadth breadth) {
  SearchPlan p;
  const uint32_t e = std::max<uint32_t>(effort, 1);
  p.evaluations = uint64_t(e) * 20;
  p.tolerances = {0, 4};
  p.peel.beam = e >= 200 ? 6 : 5;
  p.peel.shortlist = 24;
  p.peel.bases = 2;
  p.refine.candidates = std::clamp<unsigned>(e / 2, 16, 256);
  p.refine.rounds = 4;
  p.refined = 3;
  p.finalists = 4;
  if (breadth == SearchBreadth::Wide) {
    p.tolerances = {0, kWideTolerance};
    p.peel.shortlist = kWideShortlist;
  }
  return p;
}

}  // namespace tb::solver
