#include "solver/solver.h"

#include "imaging/suspicion.h"
#include "solver/one_search.h"
#include "solver/palette_tile.h"
#include "solver/prepared_assets.h"
#include "solver/search_passes.h"
#include "solver/search_state.h"

namespace tb::solver {
namespace {

// The suspicion of the best record so far, judged once for each record a
// pass asks about.
class SuspicionOfBest {
 public:
  double of(TileRows rows, const AssetViews& assets, ImageView target, const TileRecord& best) {
    if (!judged_ || best != record_) {
      record_ = best;
      judged_ = true;
      suspicion_ = SuspicionOf(ResolveTileLayers(rows, best), assets, target).value_or(0);
    }
    return suspicion_;
  }

 private:
  TileRecord record_;
  bool judged_ = false;
  double suspicion_ = 0;
};

// What decides whether `pass` runs after the best record so far. Whether
// the palette explains the rest, or the record is suspicious, is asked only
// where it decides.
PassContext ContextFor(const Pass& pass, TileRows rows, const AssetViews& assets, ImageView target,
                       const TileRecord& best, size_t pixels, bool callerKeeps,
                       SuspicionOfBest& suspicion) {
  PassContext c{best.score, pixels, callerKeeps};
  if (pass.when == PassWhen::NearlyExact && PassRuns(pass, c)) {
    const TileLayers layers = ResolveTileLayers(rows, best);
    if (TileAssetsPresent(layers, assets))
      c.palette = PaletteExplains(target, ComposeTile(layers, assets).view());
  }
  if (pass.when == PassWhen::Suspicious && best.score > 0 && best.score != EmptyScore)
    c.suspicion = suspicion.of(rows, assets, target, best);
  if (pass.when == PassWhen::Paletted && best.score > 0 && best.score != EmptyScore && !callerKeeps)
    c.paletted = ColoursUpTo(target, kIndexedColours) <= kIndexedColours;
  return c;
}

}  // namespace

SolveResult SolveTile(TileRows rows, const AssetViews& assets, ImageView target, uint32_t tile,
                      const TileRecord& start, const SolveOptions& options) {
  SolveResult out;
  out.record = start;
  if (tile > kLastTile || target.empty() || target.width != target.height) return out;
  const auto prepared = options.prepared ? options.prepared->get(assets, target.width)
                                         : PrepareAssets(assets, target.width);
  if (!prepared || prepared->usableCandidates.empty()) return out;
  TileRecord best = start;
  SuspicionOfBest suspicion;
  for (const Pass& pass : kSearchPasses) {
    if (out.cancelled) break;
    const PassContext context = ContextFor(pass, rows, assets, target, best, prepared->pixels,
                                           options.constraints.any(), suspicion);
    if (!PassRuns(pass, context)) continue;
    // Each pass searches from the best record so far, or from nothing, and
    // keeps what it finds below it.
    SearchState search(rows, assets, target, tile, *prepared, PassOptions(pass, options, best),
                       pass.breadth);
    if (pass.search == PassSearch::Reseat)
      RunReseat(search, best);
    else
      RunSearch(search, pass.start == PassStart::Empty ? kEmptyRecord : best, pass.sweep);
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
