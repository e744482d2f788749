// The escalation of a tile's search, as a table: one search after another,
// each with its own effort and seed, from the best record so far or from
// nothing, keeping what its row says, and run only when the tile is left
// where it helps. SolveTile takes the rows in order and stops after a
// cancel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "data/tile_record.h"
#include "solver/search_plan.h"
#include "solver/solver.h"

namespace tb::solver {

// What a pass's search keeps.
enum class PassKeeps {
  Callers,    // what the caller keeps (SolveOptions::constraints)
  BestMasks,  // the best record's layer count and masks
};

// Where a pass's search starts.
enum class PassStart {
  Best,   // the best record so far
  Empty,  // an empty record: the search finds its own way, which need not
          // lead where the first search's did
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
  // Not exact, and its error is not what storage leaves (noise, a palette)
  // but what a wrong or missing layer does: the record's suspicion
  // (imaging/suspicion.h) reaches the row's `suspicion`. Two layers wrong
  // together, or a layer in the wrong place, which the first search does
  // not reach from where it went.
  Suspicious,
  // Not exact, on a tile stored with a palette (at most kIndexedColours
  // colours), and the caller keeps nothing. What is left there after the
  // passes before is most often the palette's rounding on the right stack,
  // but about one tile in 130 of the freedink sheets still holds a faint,
  // mostly covered layer that is wrong in its candidate and its mask
  // together, or one layer too many or too few: the error either leaves is
  // alike, so every such tile gets the move that mends it.
  Paletted,
};

// What a pass's search does.
enum class PassSearch {
  Phases,  // the phases of one search (RunSearch)
  Reseat,  // each layer of the start chosen anew, and one more (RunReseat)
};

struct Pass {
  uint32_t effortFactor;  // times the caller's effort
  uint64_t seedOffset;    // added to the caller's seed
  PassKeeps keeps;
  // The search first tries every candidate through every mask at each depth
  // of its start (SweepEachDepth).
  bool sweep;
  PassWhen when;
  PassStart start;
  SearchBreadth breadth;
  // With PassWhen::Suspicious, the least suspicion it runs at.
  double suspicion = 0;
  PassSearch search = PassSearch::Phases;
};

inline constexpr uint32_t kFewPixelsDivisor = 16;

// A tile whose record after the first passes is suspicious is searched
// twice more, wider: from its record at 20 times the effort, from a
// suspicion a little under kNeedsPerson's 8 (one tile in 30 of a noisy
// set, most of them right but for a few pixels; one in 55 of a paletted
// one), and, still suspicious enough to be wrong (12), from nothing at 10
// times. Such a tile's search takes about three and a half times as long
// as its first passes alone (the steps after the plan do not grow with the
// effort as the plan does); on a noisy set the two add about a sixth to
// the whole search's time, on a paletted one a twentieth.
//
// Last, a tile stored with a palette and not exact has each layer of its
// best record chosen anew, with the others fixed, and one more put in
// (ReseatLayers): on a paletted set the search then takes about 1.8 times
// as long (the generator's tiles; 2.2 times on the freedink sheets); a set
// without a palette is searched as before.
inline constexpr std::array<Pass, 6> kSearchPasses{{
    {1, 0, PassKeeps::Callers, false, PassWhen::Always, PassStart::Best, SearchBreadth::Plan},
    {4, 1, PassKeeps::Callers, true, PassWhen::NearlyExact, PassStart::Best, SearchBreadth::Plan},
    {1, 2, PassKeeps::BestMasks, false, PassWhen::OffOnFewPixels, PassStart::Best,
     SearchBreadth::Plan},
    {20, 3, PassKeeps::Callers, false, PassWhen::Suspicious, PassStart::Best, SearchBreadth::Wide,
     7},
    {10, 4, PassKeeps::Callers, false, PassWhen::Suspicious, PassStart::Empty, SearchBreadth::Wide,
     12},
    {1, 5, PassKeeps::Callers, false, PassWhen::Paletted, PassStart::Best, SearchBreadth::Plan, 0,
     PassSearch::Reseat},
}};

// What decides whether a pass runs.
struct PassContext {
  uint32_t bestScore = EmptyScore;  // the best record's so far
  size_t pixels = 0;                // of the tile
  bool callerKeeps = false;         // the caller keeps something
  // The best record's composite has more colours than the tile, which has
  // no more than a palette holds (PaletteExplains).
  bool palette = false;
  // The best record's suspicion (imaging/suspicion.h), where a pass asks;
  // 0 for an exact record or one that cannot be judged.
  double suspicion = 0;
  // The tile has at most kIndexedColours colours, where a pass asks.
  bool paletted = false;
};

bool PassRuns(const Pass& pass, const PassContext& context);

// The options of a pass's search: the caller's, with the pass's effort,
// seed and constraints.
SolveOptions PassOptions(const Pass& pass, const SolveOptions& caller, const TileRecord& best);

}  // namespace tb::solver
