#include "solver/breakdown.h"

#include "imaging/layer_order.h"

namespace tb::solver {

RankLookup::RankLookup(TileRows rows) {
  for (auto& slot : ranks_) slot.fill(kNoRank);
  for (unsigned q = 0; q < kSlotCount; ++q) {
    auto list = SlotList(rows, q);
    // Later duplicates of a damaged list never shadow the first place.
    for (unsigned r = kCandidateCount; r-- > 0;)
      if (list[r] < kCandidateCount) ranks_[q][list[r]] = uint16_t(r);
  }
}

size_t BreakdownHash::operator()(const Breakdown& b) const {
  uint64_t h = b.sel;
  const auto mix = [&h](uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
  for (uint8_t m : b.masks) mix(m);
  for (uint16_t c : b.layers) mix(c);
  // Multiplying carries changes upwards only, so the high bits are folded back into the low ones
  // that hash tables often use.
  return size_t(h ^ (h >> 29));
}

std::optional<TileRecord> ToRecord(const Breakdown& b, const RankLookup& ranks) {
  TileRecord rec;
  rec.setLayerCountIndex(b.sel);
  for (unsigned k = 0; k < b.sel; ++k) rec.masks[k].value = b.masks[k];
  // The masks must be filled in first, since they determine the slots. With sel at 2 there are two
  // masks and three layers.
  const LayerOrderResult order = EstimateLayerOrder(b.sel, rec.masks);
  rec.setPermutationIndex(unsigned(order.bestPermutation));
  for (unsigned layer = 0; layer <= b.sel; ++layer) {
    const auto slot = unsigned(order.layerQuadrant[layer]);
    const uint16_t r = ranks.rank(slot, b.layers[layer]);
    if (r == RankLookup::kNoRank) return std::nullopt;
    rec.ranks[slot] = r;
  }
  rec.score = EmptyScore;
  return rec;
}

Breakdown FromRecord(TileRows rows, const TileRecord& record) {
  const TileLayers t = ResolveTileLayers(rows, record);
  Breakdown b;
  b.sel = t.sel;
  for (unsigned k = 0; k < t.sel; ++k) b.masks[k] = t.maskIndices[k];
  for (unsigned layer = 0; layer <= t.sel; ++layer) {
    const uint16_t c = LayerCandidate(t, layer);
    b.layers[layer] = c < kCandidateCount ? c : uint16_t{0};
  }
  return b;
}

uint32_t ExactScore(TileRows rows, const AssetViews& assets, ImageView target,
                    const TileRecord& record) {
  return ScoreTile(ResolveTileLayers(rows, record), assets, target);
}

}  // namespace tb::solver
