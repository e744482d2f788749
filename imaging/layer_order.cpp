/*
 * Splits each quadrant's coverage among the layers, then tries all 24 ways of giving every layer
 * its own quadrant and keeps the best. EstimateLayerOrder carries only the winner's index, which
 * AdvancePermutation replays from 0,1,2,3. Both step through NextPermutation, so an index means
 * the same assignment in each.
 */
#include "imaging/layer_order.h"

#include <algorithm>

namespace tb {

const float MaskWeightTable[3][4][4] = {
    {{0.558f, 0.009f, 0.0f, 0.021f},
     {0.009f, 0.0f, 0.021f, 0.558f},
     {0.0f, 0.021f, 0.558f, 0.009f},
     {0.021f, 0.558f, 0.009f, 0.0f}},
    {{0.704f, 0.101f, 0.013f, 0.131f},
     {0.101f, 0.013f, 0.131f, 0.704f},
     {0.013f, 0.131f, 0.704f, 0.101f},
     {0.131f, 0.704f, 0.101f, 0.013f}},
    {{0.77f, 0.743f, 0.052f, 0.04f},
     {0.743f, 0.052f, 0.04f, 0.77f},
     {0.052f, 0.04f, 0.77f, 0.743f},
     {0.04f, 0.77f, 0.743f, 0.052f}},
};

namespace {

// One lexicographic step; false (order unchanged) from the last permutation.
bool NextPermutation(std::array<int32_t, 4>& o) {
  // Finds the last rise; the tail after it is already descending, so reversing it gives the
  // smallest order: 0,3,2,1 becomes 1,0,2,3.
  int i = 2;
  while (i >= 0 && o[size_t(i)] >= o[size_t(i) + 1]) --i;
  if (i < 0) return false;
  int j = 3;
  while (o[size_t(j)] <= o[size_t(i)]) --j;
  std::swap(o[size_t(i)], o[size_t(j)]);
  std::reverse(o.begin() + i + 1, o.end());
  return true;
}

}  // namespace

void AdvancePermutation(std::array<int32_t, 4>& order, int32_t count) {
  order = {0, 1, 2, 3};
  for (int32_t i = 0; i < count; ++i) NextPermutation(order);
}

LayerOrderResult EstimateLayerOrder(unsigned sel, const std::array<MaskDescriptor, 3>& masks) {
  sel = std::min(sel, 3u);
  float c[4][4];
  // Rows above sel stay 1, adding the same amount to every assignment.
  for (auto& row : c)
    for (float& v : row) v = 1.0f;

  // Coverage, topmost used mask first. 1 - w is formed in double from the
  // single-precision w; as a factor the double product is rounded once.
  for (int k = int(sel) - 1; k >= 0; --k) {
    const MaskDescriptor b = masks[size_t(k)];
    for (int q = 0; q < 4; ++q) {
      float w = MaskWeightTable[b.usableShape()][b.rotation()][q];
      if (b.inverted()) w = static_cast<float>(1.0 - static_cast<double>(w));
      // What this mask hides is left in row k for the next mask down to split, so x must be read
      // before the row is overwritten.
      const float x = c[k + 1][q];
      c[k + 1][q] = x * w;
      c[k][q] = static_cast<float>((1.0 - static_cast<double>(w)) * static_cast<double>(x));
    }
  }

  // Choice: the first of the 24 assignments with the largest sum of squares.
  std::array<int32_t, 4> order{0, 1, 2, 3};
  int32_t best = 0;
  float bestValue = 0.0f;
  for (int32_t i = 0; i < 24; ++i) {
    float value = 0.0f;
    for (int q = 0; q < 4; ++q) {
      const float v = c[order[size_t(q)]][q];
      value = value + v * v;
    }
    // Strictly greater, so ties keep the lowest index; with sel 0 every sum is 4 and best stays 0.
    if (value > bestValue) {
      best = i;
      bestValue = value;
    }
    NextPermutation(order);
  }

  // With sel 1 and a plain mask of shape 0, rotation 0, index 8 wins: 1,2,0,3 becomes 1,-1,0,-1,
  // and layerQuadrant is 2,0,-1,-1.
  LayerOrderResult r;
  r.bestPermutation = best;
  AdvancePermutation(r.layerOrder, best);
  for (auto& layer : r.layerOrder)
    if (layer > int32_t(sel)) layer = -1;
  for (int32_t layer = 0; layer < 4; ++layer) {
    r.layerQuadrant[size_t(layer)] = -1;
    if (layer > int32_t(sel)) continue;
    for (int32_t q = 0; q < 4; ++q)
      if (r.layerOrder[size_t(q)] == layer) r.layerQuadrant[size_t(layer)] = q;
  }
  return r;
}

const char* QuadrantName(int32_t quadrant) {
  switch (quadrant) {
    case 0: return "Левый верхний";
    case 1: return "Правый верхний";
    case 2: return "Правый нижний";
    case 3: return "Левый нижний";
    default: return "";
  }
}

}  // namespace tb
