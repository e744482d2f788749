// One search of a tile from a start record: the phases (search_phases.h) in
// order, stopping at the first that finds an exact breakdown; then, however
// it ended (an exact stack, the budget, a cancel), the pool's best few are
// scored exactly and the best record's near ties too. The best record ends
// in the state (SearchState::best), the work counted in
// SearchState::evaluations.
#pragma once

#include "data/tile_record.h"
#include "solver/search_state.h"

namespace tb::solver {

// With `sweep`, a start off on a few pixels first gets every candidate
// tried through every mask at every depth (SweepEachDepth).
void RunSearch(SearchState& s, const TileRecord& start, bool sweep);

// From `start` (a usable record), its layers chosen anew one at a time
// (ReseatLayers) and nothing else.
void RunReseat(SearchState& s, const TileRecord& start);

}  // namespace tb::solver
