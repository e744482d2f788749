#include "solver/search_passes.h"

#include <algorithm>

namespace tb::solver {

bool PassRuns(const Pass& pass, const PassContext& c) {
  switch (pass.when) {
    case PassWhen::Always:
      return true;
    case PassWhen::NearlyExact:
      return c.bestScore > 0 && c.bestScore < c.pixels && !c.palette;
    case PassWhen::OffOnFewPixels:
      return c.bestScore > 0 && c.bestScore < c.pixels / kFewPixelsDivisor && !c.callerKeeps;
    case PassWhen::Suspicious:
      return c.bestScore > 0 && c.suspicion >= pass.suspicion;
    case PassWhen::Paletted:
      return c.bestScore > 0 && c.bestScore != EmptyScore && c.paletted && !c.callerKeeps;
  }
  return false;
}

SolveOptions PassOptions(const Pass& pass, const SolveOptions& caller, const TileRecord& best) {
  SolveOptions o = caller;
  // Multiplied in 64 bits and capped, so a huge effort cannot wrap round to a small one.
  o.effort = uint32_t(std::min<uint64_t>(uint64_t(caller.effort) * pass.effortFactor, UINT32_MAX));
  o.seed = caller.seed + pass.seedOffset;
  if (pass.keeps == PassKeeps::BestMasks) o.constraints = KeptFrom(best, Keep::Masks);
  return o;
}

}  // namespace tb::solver
