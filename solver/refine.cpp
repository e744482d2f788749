#include "solver/refine.h"

#include <algorithm>

#include "imaging/layer_order.h"
#include "solver/peel_search.h"

namespace tb::solver {

Bitmap ShownAlone(const Breakdown& b, unsigned layer, const PreparedAssets& a) {
  Bitmap region(a.words, 0);
  if (layer == 0) {
    for (size_t p = 0; p < a.pixels; ++p) region[p / 64] |= uint64_t{1} << (p % 64);
  } else {
    region = a.maskFull[b.masks[layer - 1]];
  }
  for (unsigned k = layer + 1; k <= b.sel; ++k) {
    const Bitmap& zero = a.maskZero[b.masks[k - 1]];
    for (size_t w = 0; w < a.words; ++w) region[w] &= zero[w];
  }
  return region;
}

namespace {

std::vector<uint16_t> Shortlist(const Breakdown& b, unsigned layer, const PreparedAssets& a,
                                const MatchMaps& maps, const SlotLists& lists, unsigned count) {
  std::vector<uint16_t> out;
  const Bitmap region = ShownAlone(b, layer, a);
  const uint32_t shown = CountAnd(region.data(), region.data(), a.words);
  if (shown >= 4) out = BestMatching(a, maps, region, count / 2);
  // The rest from the top of the slot the layer takes.
  std::array<MaskDescriptor, 3> masks{};
  for (unsigned k = 0; k < b.sel; ++k) masks[k].value = b.masks[k];
  const auto slot = size_t(EstimateLayerOrder(b.sel, masks).layerQuadrant[layer]);
  std::vector<bool> taken(kCandidateCount, false);
  for (uint16_t c : out) taken[c] = true;
  for (uint16_t c : lists[slot]) {
    if (out.size() >= count) break;
    if (c < kCandidateCount && !taken[c] && !a.candidates[c].empty()) {
      taken[c] = true;
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

void Refine(Breakdown& b, float& score, const PreparedAssets& a, const MatchMaps& maps,
            const SlotLists& lists, const RefineOptions& o, FastEvaluator& eval, Budget& budget) {
  for (unsigned round = 0; round < o.rounds && score > 0; ++round) {
    bool changed = false;
    for (unsigned layer = b.sel + 1; layer-- > 0;) {
      eval.focus(b, layer);
      for (uint16_t c : Shortlist(b, layer, a, maps, lists, o.candidates)) {
        if (c == b.layers[layer]) continue;
        if (!budget.spend(1)) return;
        const float s = eval.tryCandidate(c);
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
        const float s = eval.tryMask(m);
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
