#include "solver/solver.h"

#include "solver/one_search.h"
#include "solver/prepared_assets.h"
#include "solver/search_passes.h"
#include "solver/search_state.h"

namespace tb::solver {

SolveResult SolveTile(TileRows rows, const AssetViews& assets, ImageView target, uint32_t tile,
                      const TileRecord& start, const SolveOptions& options) {
  SolveResult out;
  out.record = start;
  if (tile > kLastTile || target.empty() || target.width != target.height) return out;
  const auto prepared = options.prepared ? options.prepared->get(assets, target.width)
                                         : PrepareAssets(assets, target.width);
  if (!prepared || prepared->usableCandidates.empty()) return out;
  TileRecord best = start;
  for (const Pass& pass : kSearchPasses) {
    if (out.cancelled) break;
    const PassContext context{best.score, prepared->pixels, options.constraints.any()};
    if (!PassRuns(pass, context)) continue;
    // Each pass searches from the best record so far and keeps what it
    // finds below it.
    SearchState search(rows, assets, target, tile, *prepared, PassOptions(pass, options, best));
    RunSearch(search, best, pass.sweep);
    out.evaluations += search.evaluations;
    out.cancelled = search.budget.cancelled();
    if (search.best && search.best->score < best.score) best = *search.best;
  }
  if (best.score < start.score) {
    out.record = best;
    out.improved = true;
  }
  return out;
}

}  // namespace tb::solver
