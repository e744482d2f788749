// Proposals by peeling the tile from the top: the top layer is a candidate
// that matches the target wherever its mask is 255; where that mask is 0
// the layers below show, and the same question is asked of them on those
// pixels alone, down to the base. A small beam keeps the best few (mask,
// candidate) pairs at each depth, and every depth also ends in a base, so
// proposals of every layer count come out.
#pragma once

#include <vector>

#include "solver/breakdown.h"
#include "solver/budget.h"
#include "solver/match_maps.h"
#include "solver/prepared_assets.h"

namespace tb::solver {

struct PeelOptions {
  unsigned beam = 3;        // (mask, candidate) pairs kept per node
  unsigned shortlist = 24;  // candidates tried against every mask per node
  unsigned bases = 2;       // base candidates that end each node
};

// Appends the proposals to `out`. Each node visited costs evaluations.
void PeelSearch(const PreparedAssets& assets, const MatchMaps& maps, const PeelOptions& options,
                Budget& budget, std::vector<Breakdown>& out);

// The candidates with the most matching pixels in `region`, best first
// (ties by lower index); at most `count`.
std::vector<uint16_t> BestMatching(const PreparedAssets& assets, const MatchMaps& maps,
                                   const Bitmap& region, size_t count);

}  // namespace tb::solver
