// Local improvement of one breakdown: each layer's candidate and each mask
// in turn is replaced by the best of a shortlist, holding the rest fixed,
// until a full round changes nothing or the budget is spent.
#pragma once

#include <span>

#include "solver/breakdown.h"
#include "solver/budget.h"
#include "solver/fast_evaluator.h"
#include "solver/match_maps.h"

namespace tb::solver {

struct RefineOptions {
  // Candidates tried per layer and round: the best matching in the pixels
  // the layer shows alone, then the slot's list from the top.
  unsigned candidates = 48;
  unsigned rounds = 4;
};

// The four slot lists of the tile, nearest first.
using SlotLists = std::array<std::span<const uint16_t>, kSlotCount>;

// Improves b in place; `score` is its fast score, kept up to date.
void Refine(Breakdown& b, float& score, const PreparedAssets& assets, const MatchMaps& maps,
            const SlotLists& lists, const RefineOptions& options, FastEvaluator& eval,
            Budget& budget);

// The pixels where layer `layer` of b shows alone: its mask's full region
// (every pixel for the base) where every mask above it is 0.
Bitmap ShownAlone(const Breakdown& b, unsigned layer, const PreparedAssets& assets);

}  // namespace tb::solver
