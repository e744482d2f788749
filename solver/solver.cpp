#include "solver/solver.h"

namespace tb::solver {

SolveResult SolveTile(const NearestTable& nearest, const AssetViews& assets, ImageView target,
                      uint32_t tile, const TileRecord& start, const SolveOptions& options) {
  (void)nearest, (void)assets, (void)target, (void)tile, (void)options;
  SolveResult out;
  out.record = start;
  return out;
}

}  // namespace tb::solver
