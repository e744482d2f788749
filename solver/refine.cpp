#include "solver/refine.h"

#include <algorithm>

#include "imaging/layer_order.h"
#include "solver/unblend.h"

namespace tb::solver {
namespace {

// Undoing the layers above and matching every candidate: about as much work
// as a few composites.
constexpr uint64_t kShortlistCost = 8;

std::vector<uint16_t> Shortlist(const Breakdown& b, unsigned layer, const PreparedAssets& a,
                                const std::vector<uint8_t>& sampledTarget, const SlotLists& lists,
                                const RefineOptions& o) {
  std::vector<uint16_t> out;
  Level level = TopLevel(a, sampledTarget, o.tolerance);
  for (unsigned k = b.sel; k > layer; --k) level = Undo(a, level, b.masks[k - 1], b.layers[k]);
  const uint64_t* region = layer == 0 ? nullptr : a.sampledMaskFull[b.masks[layer - 1]].data();
  // Where the layer shows on too few points to tell candidates apart, all
  // of them are tried, the best matching first.
  const uint32_t shown =
      region ? CountAnd(region, level.knownBits.data(), a.sampleWords) : Count(level.knownBits);
  const size_t want = shown < o.fewPoints ? a.usableCandidates.size() : o.candidates / 2;
  for (const auto& [count, c] : MostMatching(a, CountMatches(a, level, region), want))
    if (count > 0 || want == a.usableCandidates.size()) out.push_back(c);
  // The rest from the top of the slot the layer takes.
  std::array<MaskDescriptor, 3> masks{};
  for (unsigned k = 0; k < b.sel; ++k) masks[k].value = b.masks[k];
  const auto slot = size_t(EstimateLayerOrder(b.sel, masks).layerQuadrant[layer]);
  std::vector<bool> taken(kCandidateCount, false);
  for (uint16_t c : out) taken[c] = true;
  for (uint16_t c : lists[slot]) {
    if (out.size() >= std::max<size_t>(o.candidates, want)) break;
    if (c < kCandidateCount && !taken[c] && !a.candidates[c].empty()) {
      taken[c] = true;
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

void Refine(Breakdown& b, FastScore& score, const PreparedAssets& a,
            const std::vector<uint8_t>& sampledTarget, const SlotLists& lists,
            const RefineOptions& o, FastEvaluator& eval, Budget& budget) {
  for (unsigned round = 0; round < o.rounds && score > 0; ++round) {
    bool changed = false;
    for (unsigned layer = b.sel + 1; layer-- > 0;) {
      if (!budget.spend(kShortlistCost)) return;
      eval.focus(b, layer);
      for (uint16_t c : Shortlist(b, layer, a, sampledTarget, lists, o)) {
        if (c == b.layers[layer]) continue;
        if (!budget.spend(1)) return;
        const FastScore s = eval.tryCandidate(c, score);
        if (s < score) {
          score = s;
          b.layers[layer] = c;
          changed = true;
        }
      }
      if (layer == 0) break;
      eval.focus(b, layer);
      for (uint8_t m : a.usableMasks) {
        if (m == b.masks[layer - 1]) continue;
        if (!budget.spend(1)) return;
        const FastScore s = eval.tryMask(m, score);
        if (s < score) {
          score = s;
          b.masks[layer - 1] = m;
          changed = true;
        }
      }
    }
    if (!changed) break;
  }
}

}  // namespace tb::solver
