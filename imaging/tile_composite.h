// A record turned into pictures: the slot candidates, the layer order and
// the composite, exactly as the window builds them. The command line tool,
// the server's score check and the dataset generator share this path.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "data/nearest_table.h"
#include "data/tile_record.h"
#include "imaging/image_view.h"
#include "imaging/layer_order.h"

namespace tb {

struct AssetViews {
  std::array<ImageView, kCandidateCount> candidates{};
  std::array<ImageView, kMaskCount> masks{};
};

AssetViews ViewsOf(std::span<const RgbImage, kCandidateCount> candidates,
                   std::span<const RgbImage, kMaskCount> masks);

struct TileLayers {
  unsigned sel = 0;  // layer count - 1
  LayerOrderResult order;
  std::array<uint16_t, 4> slotCandidates{};  // candidate index of each slot
  std::array<uint8_t, 3> maskIndices{};      // mask image of masks[0..2]
};

// The layers of a record, from the tile's four lists (its rows of the
// ranking) or from the whole ranking.
TileLayers ResolveTileLayers(TileRows rows, const TileRecord& record);
inline TileLayers ResolveTileLayers(const NearestTable& nearest, uint32_t tile,
                                    const TileRecord& record) {
  return ResolveTileLayers(nearest.rows(tile), record);
}

// Candidate index of layer L (L <= sel).
inline uint16_t LayerCandidate(const TileLayers& t, unsigned layer) {
  return t.slotCandidates[size_t(t.order.layerQuadrant[layer])];
}

RgbImage ComposeTile(const TileLayers& layers, const AssetViews& assets);

// True when every candidate and mask the layers use is loaded and of the
// base's size, so the composite is the whole breakdown.
bool TileAssetsPresent(const TileLayers& layers, const AssetViews& assets);

// Score of the tile's composite against its target; EmptyScore when the
// composite or the target is missing or of another size.
uint32_t ScoreTile(const TileLayers& layers, const AssetViews& assets, ImageView target);

}  // namespace tb
