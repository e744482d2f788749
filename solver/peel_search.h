// Proposals by peeling the tile from the top. Where the top layer's mask is
// 255 the target shows that layer's candidate as it is; where the mask is
// below 255 the target is a blend, which can be undone once the layer and
// its mask are chosen: what lies beneath is (255 T - M L) / (255 - M), known
// the more exactly the smaller M. So each step picks a (mask, candidate)
// pair that matches the current image under the mask's full region, undoes
// it, and asks the same of the image beneath, down to the base. Each pixel
// carries a tolerance that grows as blends are undone. A small beam keeps
// the best few pairs at each depth, and every depth also ends in a base, so
// proposals of every layer count come out, fewest layers first.
//
// The peeling works on the coarse grid of PreparedAssets; the proposals are
// judged on every pixel by the caller.
#pragma once

#include <functional>
#include <vector>

#include "solver/breakdown.h"
#include "solver/budget.h"
#include "solver/prepared_assets.h"

namespace tb::solver {

struct PeelOptions {
  unsigned beam = 3;        // (mask, candidate) pairs followed per node
  unsigned shortlist = 24;  // candidates tried against every mask per node
  unsigned bases = 2;       // base candidates that end each node
  uint8_t tolerance = 0;    // per channel, on the target itself
};

// Receives each proposal as it is found; returns false to end the search.
using ProposalSink = std::function<bool(const Breakdown&)>;

// `sampledTarget` is the target on the coarse grid (SamplePlanar).
void PeelSearch(const PreparedAssets& assets, const std::vector<uint8_t>& sampledTarget,
                const PeelOptions& options, Budget& budget, const ProposalSink& sink);

}  // namespace tb::solver
