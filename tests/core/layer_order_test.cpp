/*
 * Pins down how layers are assigned to the four quadrants of a tile. EstimateLayerOrder takes the
 * layer count less one and the masks, and picks one of the 24 permutations; its result is read
 * both ways, layerOrder giving the layer in each quadrant and layerQuadrant the quadrant of each
 * layer, with -1 for none. Fixed examples come first, then properties checked over many mask
 * values, then the weight table and the permutation steps by themselves.
 */
#include "imaging/layer_order.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace tb {
namespace {

using Quad = std::array<int32_t, 4>;

std::array<MaskDescriptor, 3> Masks(uint8_t a, uint8_t b = 0, uint8_t c = 0) {
  return {MaskDescriptor{a}, MaskDescriptor{b}, MaskDescriptor{c}};
}

TEST(LayerOrder, Examples) {
  // The permutation number ties in with AdvancePermutation: number 8 is {1, 2, 0, 3}, and with sel
  // 1 the entries above 1 become -1, which leaves {1, -1, 0, -1}.
  struct Case {
    unsigned sel;
    std::array<MaskDescriptor, 3> masks;
    int32_t best;
    Quad layerOrder;
    Quad layerQuadrant;
  } cases[] = {
      {0, Masks(0x00), 0, {0, -1, -1, -1}, {0, -1, -1, -1}},
      {0, Masks(0xFF, 0xFF, 0xFF), 0, {0, -1, -1, -1}, {0, -1, -1, -1}},
      {1, Masks(0x00), 8, {1, -1, 0, -1}, {2, 0, -1, -1}},
      {1, Masks(0x01), 13, {-1, 0, -1, 1}, {1, 3, -1, -1}},
      {1, Masks(0x02), 2, {0, -1, 1, -1}, {0, 2, -1, -1}},
      {1, Masks(0x03), 15, {-1, 1, -1, 0}, {3, 1, -1, -1}},
      {1, Masks(0x10), 2, {0, -1, 1, -1}, {0, 2, -1, -1}},
      {1, Masks(0x40), 9, {1, -1, -1, 0}, {3, 0, -1, -1}},
      {1, Masks(0x20), 8, {1, -1, 0, -1}, {2, 0, -1, -1}},
      {2, Masks(0x40, 0x41), 20, {-1, 1, 0, 2}, {2, 1, 3, -1}},
      {3, Masks(0x00, 0x01, 0x02), 7, {1, 0, 3, 2}, {1, 0, 3, 2}},
      {3, Masks(0x00, 0x00, 0x00), 20, {3, 1, 0, 2}, {2, 1, 3, 0}},
  };
  for (const auto& c : cases) {
    auto r = EstimateLayerOrder(c.sel, c.masks);
    // The cast makes the mask print as a number; a uint8_t would print as a character.
    SCOPED_TRACE(testing::Message() << "sel " << c.sel << " mask0 " << int(c.masks[0].value));
    EXPECT_EQ(r.bestPermutation, c.best);
    EXPECT_EQ(r.layerOrder, c.layerOrder);
    EXPECT_EQ(r.layerQuadrant, c.layerQuadrant);
  }
}

TEST(LayerOrder, DependsOnlyOnShapeRotationAndInversionOfUsedMasks) {
  for (unsigned sel = 1; sel <= 3; ++sel)
    for (uint8_t m = 0; m < 96; ++m) {
      // 0x73 clears bits 2, 3 and 7, so the pair differs in bits 2 and 3 only: m = 0x41 gives 0x41
      // here and 0x4D below.
      auto base = EstimateLayerOrder(sel, Masks(m & 0x73, 0x41, 0x22));
      // Another mask set (bits 2-3) gives the same result.
      auto otherSet = EstimateLayerOrder(sel, Masks(uint8_t((m & 0x73) | 0x0C), 0x41, 0x22));
      EXPECT_EQ(base.layerQuadrant, otherSet.layerQuadrant);
      EXPECT_EQ(base.bestPermutation, otherSet.bestPermutation);
    }
  // Descriptors beyond the layer count take no part.
  auto two = EstimateLayerOrder(1, Masks(0x00, 0x00, 0x00));
  // Two layers use one mask, so the second and third values must change nothing.
  auto twoOther = EstimateLayerOrder(1, Masks(0x00, 0x5F, 0xE3));
  EXPECT_EQ(two.layerQuadrant, twoOther.layerQuadrant);
}

TEST(LayerOrder, EveryUsedLayerGetsItsOwnQuadrant) {
  for (unsigned sel = 0; sel <= 3; ++sel)
    for (unsigned b = 0; b < 256; b += 3) {
      // The products wrap at 256, which spreads the second and third masks over the byte range.
      auto r = EstimateLayerOrder(sel, Masks(uint8_t(b), uint8_t(b * 7), uint8_t(b * 13)));
      for (unsigned layer = 0; layer < 4; ++layer) {
        int32_t q = r.layerQuadrant[layer];
        if (layer > sel) {
          EXPECT_EQ(q, -1);
          continue;
        }
        // Must hold before q is used as an index. The lookup then has to name this layer, which no
        // two layers sharing a quadrant could both pass.
        ASSERT_GE(q, 0);
        ASSERT_LT(q, 4);
        EXPECT_EQ(r.layerOrder[size_t(q)], int32_t(layer));
      }
    }
}

// Only the unturned rows are spelled out; the loops at the end derive the turned ones from them.
TEST(LayerOrder, WeightTableBitPatterns) {
  struct Case {
    float value;
    uint32_t bits;
  } cases[] = {
      {MaskWeightTable[0][0][0], 0x3F0ED917}, {MaskWeightTable[0][0][1], 0x3C1374BC},
      {MaskWeightTable[0][0][3], 0x3CAC0831}, {MaskWeightTable[1][0][0], 0x3F343958},
      {MaskWeightTable[1][0][1], 0x3DCED917}, {MaskWeightTable[1][0][2], 0x3C54FDF4},
      {MaskWeightTable[1][0][3], 0x3E0624DD}, {MaskWeightTable[2][0][0], 0x3F451EB8},
      {MaskWeightTable[2][0][1], 0x3F3E353F}, {MaskWeightTable[2][0][2], 0x3D54FDF4},
      {MaskWeightTable[2][0][3], 0x3D23D70A}, {MaskWeightTable[0][0][2], 0x00000000},
  };
  // Compares bits rather than values, so the weights must match to the last digit and a negative
  // zero would not pass for 0.
  for (const auto& c : cases) EXPECT_EQ(std::bit_cast<uint32_t>(c.value), c.bits);
  // Each quarter turn moves a row one quadrant back.
  for (int s = 0; s < 3; ++s)
    for (int r = 0; r < 3; ++r)
      for (int q = 0; q < 4; ++q)
        EXPECT_EQ(MaskWeightTable[s][r + 1][q], MaskWeightTable[s][r][(q + 1) % 4]);
}

TEST(AdvancePermutation, Steps) {
  // The count is a number of steps in lexicographic order from {0, 1, 2, 3}: 8 = 1 * 6 + 1 * 2 + 0
  // picks 1, then 2 out of {0, 2, 3}, then 0 and 3. Negative counts stay at the start, and from 23
  // on the last order is kept without wrapping round.
  struct Case {
    int32_t count;
    Quad order;
  } cases[] = {{-5, {0, 1, 2, 3}}, {0, {0, 1, 2, 3}},  {1, {0, 1, 3, 2}},
               {8, {1, 2, 0, 3}},  {13, {2, 0, 3, 1}}, {20, {3, 1, 0, 2}},
               {23, {3, 2, 1, 0}}, {24, {3, 2, 1, 0}}, {1000, {3, 2, 1, 0}}};
  for (const auto& c : cases) {
    // Filled with values no order contains, to show that the function sets all four entries and
    // does not build on what it is given.
    Quad o{9, 9, 9, 9};
    AdvancePermutation(o, c.count);
    EXPECT_EQ(o, c.order) << c.count;
  }
}

TEST(QuadrantName, Texts) {
  // Quadrants run clockwise from the upper left, and -1, the mark for no quadrant, gives an empty
  // text and not a null pointer.
  EXPECT_STREQ(QuadrantName(0), "Левый верхний");
  EXPECT_STREQ(QuadrantName(1), "Правый верхний");
  EXPECT_STREQ(QuadrantName(2), "Правый нижний");
  EXPECT_STREQ(QuadrantName(3), "Левый нижний");
  EXPECT_STREQ(QuadrantName(-1), "");
}

}  // namespace
}  // namespace tb
