// The escalation of a tile's search, as a table: one search after another,
// each from the best record so far, with its own effort and seed, keeping
// what its row says, and run only when the tile is left where it helps.
// SolveTile takes the rows in order and stops after a cancel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "data/tile_record.h"
#include "solver/solver.h"

namespace tb::solver {

// What a pass's search keeps.
enum class PassKeeps {
  Callers,    // what the caller keeps (SolveOptions::constraints)
  BestMasks,  // the best record's layer count and masks
};

// When a pass runs, by the best record so far.
enum class PassWhen {
  Always,
  // Off by less than one unit of distance per pixel: almost surely an exact
  // blend with a layer the search has not placed yet (a tile that is not an
  // exact blend stays far above that), unless the tile was stored with a
  // palette, whose rounding leaves less than that on a right stack
  // (PaletteExplains).
  NearlyExact,
  // Off by less than 1/kFewPixelsDivisor of a unit per pixel, and the
  // caller keeps nothing: most often the masks are right and two lower
  // candidates are wrong together, which no single change mends but the
  // peeling finds once every proposal has those masks (a tile stored with a
  // palette stays further off).
  OffOnFewPixels,
};

struct Pass {
  uint32_t effortFactor;  // times the caller's effort
  uint64_t seedOffset;    // added to the caller's seed
  PassKeeps keeps;
  // The search first tries every candidate through every mask at each depth
  // of its start (SweepEachDepth).
  bool sweep;
  PassWhen when;
};

inline constexpr uint32_t kFewPixelsDivisor = 16;

inline constexpr std::array<Pass, 3> kSearchPasses{{
    {1, 0, PassKeeps::Callers, false, PassWhen::Always},
    {4, 1, PassKeeps::Callers, true, PassWhen::NearlyExact},
    {1, 2, PassKeeps::BestMasks, false, PassWhen::OffOnFewPixels},
}};

// What decides whether a pass runs.
struct PassContext {
  uint32_t bestScore = EmptyScore;  // the best record's so far
  size_t pixels = 0;                // of the tile
  bool callerKeeps = false;         // the caller keeps something
  // The best record's composite has more colours than the tile, which has
  // no more than a palette holds (PaletteExplains).
  bool palette = false;
};

bool PassRuns(const Pass& pass, const PassContext& context);

// The options of a pass's search: the caller's, with the pass's effort,
// seed and constraints.
SolveOptions PassOptions(const Pass& pass, const SolveOptions& caller, const TileRecord& best);

}  // namespace tb::solver
