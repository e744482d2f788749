#include "solver/solver.h"

#include "solver/one_search.h"
#include "solver/palette_tile.h"
#include "solver/prepared_assets.h"
#include "solver/search_passes.h"
#include "solver/search_state.h"

namespace tb::solver {
namespace {

// What decides whether `pass` runs after the best record so far. Whether
// the palette explains the rest is asked only where it decides.
PassContext ContextFor(const Pass& pass, const NearestTable& nearest, const AssetViews& assets,
                       ImageView target, uint32_t tile, const TileRecord& best, size_t pixels,
                       bool callerKeeps) {
  PassContext c{best.score, pixels, callerKeeps};
  if (pass.when == PassWhen::NearlyExact && PassRuns(pass, c)) {
    const TileLayers layers = ResolveTileLayers(nearest, tile, best);
    if (TileAssetsPresent(layers, assets))
      c.palette = PaletteExplains(target, ComposeTile(layers, assets).view());
  }
  return c;
}

}  // namespace

SolveResult SolveTile(const NearestTable& nearest, const AssetViews& assets, ImageView target,
                      uint32_t tile, const TileRecord& start, const SolveOptions& options) {
  SolveResult out;
  out.record = start;
  if (tile > kLastTile || target.empty() || target.width != target.height) return out;
  const auto prepared = options.prepared ? options.prepared->get(assets, target.width)
                                         : PrepareAssets(assets, target.width);
  if (!prepared || prepared->usableCandidates.empty()) return out;
  TileRecord best = start;
  for (const Pass& pass : kSearchPasses) {
    if (out.cancelled) break;
    const PassContext context = ContextFor(pass, nearest, assets, target, tile, best,
                                           prepared->pixels, options.constraints.any());
    if (!PassRuns(pass, context)) continue;
    // Each pass searches from the best record so far and keeps what it
    // finds below it.
    SearchState search(nearest, assets, target, tile, *prepared, PassOptions(pass, options, best));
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
