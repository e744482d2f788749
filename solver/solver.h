// Breakdown search: given a tile's target, the candidates, the masks and the
// ranking, find a record (layer count, masks, ranks) whose composite is as
// close to the target as the search can make it.
//
// The returned record's score is always the exact score of the core's one
// composite path (ScoreTile); the search never returns a record worse than
// the one it started from, and the same inputs, effort and seed give the
// same record whatever the thread count or the machine's speed.
#pragma once

#include <atomic>
#include <cstdint>

#include "data/nearest_table.h"
#include "data/tile_record.h"
#include "imaging/image_view.h"
#include "imaging/tile_composite.h"
#include "solver/kept_parts.h"

namespace tb::solver {

class PreparedCache;

// Work budget of one tile's search: effort N allows 20 N evaluations (one
// evaluation is about one composite of the tile). The search stops sooner
// when it has an exact breakdown. The default brings noisy tiles (noise 3,
// or a palette) to within a point of the best the search reaches with twice
// as much, and keeps the window's one-tile search of a noisy 64 px tile
// near a tenth of a second.
inline constexpr uint32_t kDefaultEffort = 200;

struct SolveOptions {
  uint32_t effort = kDefaultEffort;
  uint64_t seed = 0;
  // Set by another thread to stop early; the best record found so far (or
  // the start) is returned with `cancelled` true.
  const std::atomic<bool>* cancel = nullptr;
  // Where a caller that searches many tiles of the same images keeps their
  // prepared form; without it, each search prepares them anew.
  PreparedCache* prepared = nullptr;
  // What every record the search returns keeps (the start is returned when
  // it finds no better record that keeps it).
  SolveConstraints constraints = {};
};

struct SolveResult {
  TileRecord record;       // the best record found, exact score in record.score
  bool improved = false;   // record.score is strictly lower than the start's
  bool cancelled = false;  // stopped through SolveOptions::cancel
  uint64_t evaluations = 0;
};

// Searches tile `tile` from `start`. `target` is the tile's image at the
// assets' common size; an empty target gives back the start unchanged.
SolveResult SolveTile(const NearestTable& nearest, const AssetViews& assets, ImageView target,
                      uint32_t tile, const TileRecord& start, const SolveOptions& options = {});

}  // namespace tb::solver
