#include "imaging/tile_composite.h"

#include "imaging/pixel_kernels.h"

namespace tb {

AssetViews ViewsOf(std::span<const RgbImage, kCandidateCount> candidates,
                   std::span<const RgbImage, kMaskCount> masks) {
  AssetViews v;
  for (size_t c = 0; c < kCandidateCount; ++c) v.candidates[c] = candidates[c].view();
  for (size_t m = 0; m < kMaskCount; ++m) v.masks[m] = masks[m].view();
  return v;
}

TileLayers ResolveTileLayers(TileRows rows, const TileRecord& record) {
  TileLayers t;
  t.sel = record.layerCountIndex();
  t.order = EstimateLayerOrder(t.sel, record.masks);
  for (unsigned q = 0; q < 4; ++q) t.slotCandidates[q] = SlotCandidate(rows, record, q);
  for (unsigned k = 0; k < 3; ++k) t.maskIndices[k] = uint8_t(record.masks[k].maskIndex());
  return t;
}

RgbImage ComposeTile(const TileLayers& t, const AssetViews& assets) {
  std::array<ImageView, 3> layers{}, masks{};
  // Layer 0 is the base and has no mask, so mask k belongs to layer k + 1. With sel = 2, layers 1
  // and 2 use masks 0 and 1, and the third entry stays an empty view.
  for (unsigned k = 0; k < t.sel; ++k) {
    layers[k] = assets.candidates[LayerCandidate(t, k + 1)];
    masks[k] = assets.masks[t.maskIndices[k]];
  }
  return ComposePixels(assets.candidates[LayerCandidate(t, 0)], layers, masks);
}

bool TileAssetsPresent(const TileLayers& t, const AssetViews& assets) {
  const ImageView base = assets.candidates[LayerCandidate(t, 0)];
  if (base.empty()) return false;
  // Entries beyond sel are not examined, so an image missing there does not fail the tile.
  for (unsigned k = 0; k < t.sel; ++k)
    if (!assets.candidates[LayerCandidate(t, k + 1)].matches(base) ||
        !assets.masks[t.maskIndices[k]].matches(base))
      return false;
  return true;
}

uint32_t ScoreTile(const TileLayers& t, const AssetViews& assets, ImageView target) {
  RgbImage composite = ComposeTile(t, assets);
  return ScorePixels(composite.view(), target);
}

}  // namespace tb
