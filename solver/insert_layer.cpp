#include "solver/insert_layer.h"

#include <algorithm>
#include <optional>

#include "imaging/pixel_kernels.h"
#include "solver/unblend.h"

namespace tb::solver {
namespace {

// Undoing a blend and matching every candidate, as in the refining.
constexpr uint64_t kMatchCost = 8;
constexpr size_t kInsertPoints = 256;

// b with `candidate` put in at depth `depth` through `mask`: at depth 0 the
// new base, the old base then showing through `mask`.
Breakdown With(const Breakdown& b, unsigned depth, uint16_t candidate, uint8_t mask) {
  Breakdown out = b;
  for (unsigned k = b.sel + 1; k > depth; --k) out.layers[k] = b.layers[k - 1];
  // Layer k above the new one was layer k - 1, with that layer's mask.
  for (unsigned k = b.sel + 1; k > depth && k >= 2; --k) out.masks[k - 1] = b.masks[k - 2];
  out.layers[depth] = candidate;
  out.masks[depth == 0 ? 0 : depth - 1] = mask;
  out.sel = b.sel + 1;
  return out;
}

}  // namespace

Breakdown WithoutLayer(const Breakdown& b, unsigned layer) {
  Breakdown out = b;
  for (unsigned k = layer; k < b.sel; ++k) out.layers[k] = b.layers[k + 1];
  // Layer k's mask is masks[k - 1]; the base has none, so taking it out
  // drops the mask of the layer that becomes the base.
  for (unsigned k = layer == 0 ? 0 : layer - 1; k + 1 < b.sel; ++k) out.masks[k] = b.masks[k + 1];
  out.layers[b.sel] = 0;
  out.masks[b.sel - 1] = 0;
  out.sel = b.sel - 1;
  return out;
}

std::vector<Inserted> InsertLayer(const Breakdown& b, const PreparedAssets& a,
                                  const std::vector<uint8_t>& sampledTarget, uint8_t tolerance,
                                  FastEvaluator& eval, Budget& budget) {
  std::vector<Inserted> out;
  if (b.sel >= 3) return out;
  // levels[d]: what the layers from d up leave of the target.
  std::vector<Level> levels(b.sel + 2);
  levels[b.sel + 1] = TopLevel(a, sampledTarget, tolerance);
  for (unsigned d = b.sel + 1; d-- > 1;) {
    if (!budget.spend(kMatchCost)) return out;
    levels[d] = Undo(a, levels[d + 1], b.masks[d - 1], b.layers[d]);
  }
  for (unsigned depth = b.sel + 2; depth-- > 0;) {
    std::optional<Inserted> best;
    // The layers under the new one, composed on the grid.
    std::vector<uint8_t> below;
    if (depth > 0) {
      below = a.sampledCandidates[b.layers[0]];
      for (unsigned k = 1; k < depth; ++k)
        BlendLayer(below.data(), a.sampledCandidates[b.layers[k]].data(),
                   a.sampledMasks[b.masks[k - 1]].data(), below.size());
    }
    const auto tops = depth > 0
                          ? BestImpliedEach(a, levels[depth], below, a.usableMasks, kInsertPoints)
                          : BestUndoneEach(a, levels[1], a.usableMasks, b.layers[0], kInsertPoints);
    bool focused = false;
    for (size_t k = 0; k < tops.size(); ++k) {
      if (!budget.spend(kMatchCost + 1)) return out;
      const uint8_t m = a.usableMasks[k];
      const auto [count, c] = tops[k];
      if (count == 0) continue;
      const Breakdown next = With(b, depth, c, m);
      // Above the base, the stacks of one depth differ in the new layer
      // alone: the first is scored whole, the others only where that layer
      // shows, and only until they cannot beat the best.
      const FastScore s =
          depth > 0 && focused ? eval.tryLayer(c, m, best->fast) : eval.focus(next, depth);
      focused = true;
      if (!best || s < best->fast) best = Inserted{next, s, depth};
    }
    if (best) out.push_back(*best);
  }
  return out;
}

std::optional<Inserted> SweepLayer(const Breakdown& b, unsigned depth, const PreparedAssets& a,
                                   FastEvaluator& eval, const std::atomic<bool>* cancel) {
  std::optional<Inserted> best;
  if (b.sel >= 3 || depth > b.sel + 1 || a.usableCandidates.empty()) return best;
  for (uint8_t m : a.usableMasks) {
    if (cancel && cancel->load(std::memory_order_relaxed)) break;
    eval.focus(With(b, depth, a.usableCandidates.front(), m), depth);
    for (uint16_t c : a.usableCandidates) {
      const FastScore s = eval.tryCandidate(c, best ? best->fast : UINT64_MAX);
      if (!best || s < best->fast) best = Inserted{With(b, depth, c, m), s, depth};
    }
  }
  return best;
}

}  // namespace tb::solver
