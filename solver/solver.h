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

// Work of one tile's search, counted in evaluations (one evaluation is
// about one composite of the tile; each step is charged by its kind, never
// by time). Effort N gives the search's plan 20 N evaluations: the
// peeling, the refining of what it finds, the fits with the masks kept, the
// restarts, and every exact score of every step. The steps after the plan
// run whether or not it is spent, each on a budget of its own:
//  - the deeper search, which puts layers back: 3 x 20 N for each of its
//    steps (at most six), a quarter of 20 N on a tile whose error is spread
//    like noise;
//  - each rearrangement of the best stack (up to nine, in up to three
//    rounds, twice): 10 N to refine it;
//  - the near ties of the best stack: 10 N;
//  - on a nearly exact tile's second search, every candidate through every
//    mask at each depth, with no limit (about 13,000 evaluations a depth
//    with all 96 masks and 1068 candidates), and 10 N to refine each result.
// A tile left nearly exact is searched again with effort 4 N (not one
// whose leftover error is a palette's, palette_tile.h), and one still off
// on a few pixels once more with effort N and its masks kept, each with
// budgets as above. A tile whose best record is then suspicious (its error
// is not what noise or a palette leaves, imaging/suspicion.h) is searched
// twice more with a wider peeling: from its best record with effort 20 N,
// then, still suspicious, from nothing with effort 10 N (the rows of
// kSearchPasses, search_passes.h). Any of them stops sooner when it has an
// exact breakdown. The default brings noisy tiles (noise 3, or a palette)
// to within a point of the best the search reaches with twice as much, and
// keeps the window's one-tile search of a noisy 64 px tile near a tenth of
// a second (a suspicious one several times that).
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
  // Every evaluation made, in all the searches and steps above; the same
  // for the same inputs, effort and seed unless cancelled.
  uint64_t evaluations = 0;
};

// Searches tile `tile` from `start`. `target` is the tile's image at the
// assets' common size; an empty target gives back the start unchanged.
SolveResult SolveTile(const NearestTable& nearest, const AssetViews& assets, ImageView target,
                      uint32_t tile, const TileRecord& start, const SolveOptions& options = {});

}  // namespace tb::solver
