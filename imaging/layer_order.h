// Which quadrant slot each layer takes, worked out from the masks alone.
#pragma once

#include <array>
#include <cstdint>

#include "data/tile_record.h"

namespace tb {

// W[shape][rotation][quadrant]: the share of the upper layer that a mask of
// that shape and rotation lets show in that quadrant.
extern const float MaskWeightTable[3][4][4];

struct LayerOrderResult {
  std::array<int32_t, 4> layerOrder{};     // quadrant -> layer, -1 if unused
  std::array<int32_t, 4> layerQuadrant{};  // layer -> quadrant, -1 beyond the count
  int32_t bestPermutation = 0;             // 0..23, lexicographic
};

// sel = layer count - 1 (0..3; larger values are taken as 3).
LayerOrderResult EstimateLayerOrder(unsigned sel, const std::array<MaskDescriptor, 3>& masks);

// order = 0,1,2,3 advanced by count lexicographic steps; the last
// permutation (3,2,1,0) stays where it is.
void AdvancePermutation(std::array<int32_t, 4>& order, int32_t count);

// UTF-8 name of a quadrant for the layer labels; "" for -1.
const char* QuadrantName(int32_t quadrant);

}  // namespace tb
