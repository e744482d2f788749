// Local improvement of one breakdown: each layer's candidate and each mask
// in turn is replaced by the best of a shortlist, holding the rest fixed,
// until a full round changes nothing or the budget is spent.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "solver/breakdown.h"
#include "solver/budget.h"
#include "solver/fast_evaluator.h"
#include "solver/kept_parts.h"
#include "solver/layer_fit.h"
#include "solver/prepared_assets.h"
#include "solver/sweep_memo.h"

namespace tb::solver {

struct RefineOptions {
  // Candidates tried per layer and round: half those that best match what
  // the layers above leave of the target (on the coarse grid), the rest
  // from the top of the slot's list.
  unsigned candidates = 48;
  // A layer shown on fewer grid points than this tries every candidate.
  uint32_t fewPoints = 32;
  unsigned rounds = 4;
  uint8_t tolerance = 0;  // of the matching, per channel
};

// The four slot lists of the tile, nearest first.
using SlotLists = std::array<std::span<const uint16_t>, kSlotCount>;

// Improves b in place, never changing what `kept` keeps (b keeps it);
// `score` is its fast score, kept up to date. With `fit`, each layer also
// tries the candidates the least-squares fit ranks first (worth its cost
// when the masks are given and only candidates are left to find). With
// `memo`, a sweep of a layer that the memo holds is not done again (see
// SweepMemo): the result is the same, and so is the budget counted.
void Refine(Breakdown& b, FastScore& score, const PreparedAssets& assets,
            const std::vector<uint8_t>& sampledTarget, const SlotLists& lists,
            const RefineOptions& options, const KeptParts& kept, FastEvaluator& eval,
            Budget& budget, LayerFit* fit = nullptr, SweepMemo* memo = nullptr);

}  // namespace tb::solver
