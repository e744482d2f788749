/*
 * Checks the byte-level image kernels: blending a layer through a mask, composing layers over a
 * base, scoring and mapping the difference of two pictures, and inverting. Inputs are flat colours
 * or repeatable noise, and expected values are fixed numbers or a plain integer formula. The blend
 * tests work on raw byte runs, and the composing tests then rely on that blend for whole pictures.
 * The difference tests tie score and map together, since both must come from the same sum. The
 * noise generator is part of the expected results: changing it invalidates the golden scores.
 */
#include "imaging/pixel_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "data/tile_record.h"
#include "imaging/image_ops.h"

namespace tb {
namespace {

RgbImage Solid(int side, uint8_t r, uint8_t g, uint8_t b) {
  RgbImage img(side, side);
  // Pixels are three adjacent bytes without row padding, so one pass in steps of three covers the
  // picture.
  for (size_t i = 0; i < img.rgb.size(); i += 3) {
    img.rgb[i] = r;
    img.rgb[i + 1] = g;
    img.rgb[i + 2] = b;
  }
  return img;
}

// Deterministic noise (a fixed LCG), the same on every build.
RgbImage Noise(int side, uint32_t seed) {
  RgbImage img(side, side);
  for (auto& v : img.rgb) {
    // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence does not depend on
    // compiler or optimisation.
    seed = seed * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    v = uint8_t(seed >> 24);
  }
  return img;
}

TEST(Blend, PerByteCases) {
  struct Case {
    uint8_t d, l, m, result;
  } cases[] = {
      {0, 255, 128, 128},  {255, 0, 128, 127}, {10, 20, 100, 13}, {20, 10, 100, 17},
      {37, 200, 255, 200}, {200, 37, 255, 37}, {37, 200, 0, 37},  {200, 37, 0, 200},
      {0, 255, 1, 1},      {255, 0, 1, 254},
  };
  // The step (l - d) * m / 255 is cut toward zero, in both directions. For 10, 20, 100 it is 1000
  // / 255 = 3, giving 13; for 20, 10, 100 it is -3, giving 17, where rounding down would give 16.
  for (const auto& c : cases) {
    uint8_t d = c.d;
    BlendLayer(&d, &c.l, &c.m, 1);
    EXPECT_EQ(d, c.result) << int(c.d) << " " << int(c.l) << " " << int(c.m);
  }
}

TEST(Blend, ResultAlwaysBetweenOldAndLayer) {
  for (int d0 = 0; d0 < 256; d0 += 5)
    for (int l = 0; l < 256; l += 3)
      for (int m = 0; m < 256; m += 7) {
        uint8_t d = uint8_t(d0), lb = uint8_t(l), mb = uint8_t(m);
        BlendLayer(&d, &lb, &mb, 1);
        // Cutting toward zero can stop short of the layer's value but never pass it, so the result
        // cannot leave the range or wrap around a byte.
        ASSERT_GE(d, std::min(d0, l));
        ASSERT_LE(d, std::max(d0, l));
      }
}

// Every (old, layer, mask) triple against the formula in 32-bit integers,
// through a long buffer and through short runs, so the long and the short
// vector loops and their tails all run; in place and into another buffer.
TEST(Blend, EveryTripleMatchesTheFormula) {
  // 256 bytes hold each layer value once. The 7 more repeat 0 to 6 and make the length 263, which
  // is no multiple of a vector width and so leaves a tail.
  std::vector<uint8_t> layer(256 + 7), mask(layer.size());
  for (size_t i = 0; i < layer.size(); ++i) layer[i] = uint8_t(i);
  for (int m = 0; m < 256; ++m) {
    std::fill(mask.begin(), mask.end(), uint8_t(m));
    for (int d = 0; d < 256; ++d) {
      const std::vector<uint8_t> under(layer.size(), uint8_t(d));
      std::vector<uint8_t> whole = under, runs = under, onto(under.size()), ontoRuns(under.size());
      BlendLayer(whole.data(), layer.data(), mask.data(), whole.size());
      BlendLayerOnto(onto.data(), under.data(), layer.data(), mask.data(), onto.size());
      // 263 bytes split into six runs of 40 and a last one of 23.
      for (size_t o = 0; o < runs.size(); o += 40) {
        const size_t n = std::min<size_t>(40, runs.size() - o);
        BlendLayer(runs.data() + o, layer.data() + o, mask.data() + o, n);
        BlendLayerOnto(ontoRuns.data() + o, under.data() + o, layer.data() + o, mask.data() + o, n);
      }
      for (size_t i = 0; i < whole.size(); ++i) {
        // The product reaches 255 * 255 = 65025 on either side of zero, beyond a signed 16-bit
        // lane, so the reference is computed in int.
        const int expected = d + (int(layer[i]) - d) * m / 255;
        ASSERT_EQ(whole[i], expected) << "d " << d << " l " << int(layer[i]) << " m " << m;
        ASSERT_EQ(runs[i], expected) << "d " << d << " l " << int(layer[i]) << " m " << m;
        ASSERT_EQ(onto[i], expected) << "d " << d << " l " << int(layer[i]) << " m " << m;
        ASSERT_EQ(ontoRuns[i], expected) << "d " << d << " l " << int(layer[i]) << " m " << m;
      }
    }
  }
}

TEST(Compose, ChainStopsAtFirstIncompletePair) {
  RgbImage base = Solid(2, 10, 10, 10), l1 = Solid(2, 200, 200, 200), l2 = Solid(2, 0, 0, 0),
           l3 = Solid(2, 90, 90, 90), full = Solid(2, 255, 255, 255);
  // Layer 1 blended; layer 2 has no mask, so layer 3 is ignored too.
  RgbImage out = ComposePixels(base.view(), {l1.view(), l2.view(), l3.view()},
                               {full.view(), ImageView{}, full.view()});
  // A mask of 255 replaces the base by layer 1 exactly. Had layer 3 been used, the bytes would be
  // 90 instead of 200.
  EXPECT_EQ(out.rgb, l1.rgb);

  // Only a base: a copy of its colour bytes.
  out = ComposePixels(base.view(), {}, {});
  EXPECT_EQ(out.rgb, base.rgb);

  // A layer of another size counts as absent.
  RgbImage big = Solid(3, 1, 2, 3), bigMask = Solid(3, 255, 255, 255);
  out = ComposePixels(base.view(), {big.view(), l2.view(), {}}, {bigMask.view(), full.view(), {}});
  // The pair in the second place is complete and black, so an unchanged base shows that the chain
  // ended at the first one instead of skipping it.
  EXPECT_EQ(out.rgb, base.rgb);

  EXPECT_TRUE(ComposePixels(ImageView{}, {l1.view(), {}, {}}, {full.view(), {}, {}}).empty());
}

TEST(DifferenceMap, GradientAgainstBlack) {
  struct Case {
    uint8_t r, g, b, v;
  } cases[] = {
      {0, 0, 0, 255},   {1, 0, 0, 249},     {3, 4, 0, 228},     {10, 0, 0, 203},
      {25, 25, 25, 91}, {100, 100, 100, 2}, {128, 128, 128, 0}, {255, 255, 255, 0},
  };
  RgbImage black = Solid(1, 0, 0, 0);
  for (const auto& c : cases) {
    RgbImage px = Solid(1, c.r, c.g, c.b);
    uint8_t out[3];
    // Threshold 255 selects the gradient: white for equal colours, darker as the distance grows.
    // The channels count together, so 3, 4, 0 (distance 5) falls between the values for distances
    // 1 and 10.
    DifferencePixels(px.view(), black.view(), 255, out);
    EXPECT_EQ(out[0], c.v) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_TRUE(out[0] == out[1] && out[1] == out[2]);
  }
}

TEST(DifferenceMap, ThresholdAgainstBlack) {
  struct Case {
    uint8_t t, v;
  } cases[] = {{0, 0}, {5, 0}, {6, 255}, {10, 255}, {254, 255}};
  // The change falls between thresholds 5 and 6 although the red channels differ by 10. Divided by
  // the square root of 3 that distance is 5.77.
  RgbImage px = Solid(1, 10, 0, 0), black = Solid(1, 0, 0, 0);
  for (const auto& c : cases) {
    uint8_t out[3];
    DifferencePixels(px.view(), black.view(), c.t, out);
    EXPECT_EQ(out[0], c.v) << "t=" << int(c.t);
  }
  // Threshold 0 is white only where the colours are identical.
  RgbImage a = Noise(4, 9), b = a;
  // Byte 3 is the red of pixel 1. One step of difference there must turn all three bytes of that
  // pixel black.
  b.rgb[3] ^= 1;
  std::vector<uint8_t> out(a.rgb.size());
  DifferencePixels(a.view(), b.view(), 0, out.data());
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i / 3 == 1 ? 0 : 255) << i;
}

TEST(DifferenceMap, Scores) {
  struct Case {
    int side;
    uint32_t score;
  } cases[] = {{64, 1809035}, {32, 452279}, {1, 442}};
  for (const auto& c : cases) {
    RgbImage black = Solid(c.side, 0, 0, 0), white = Solid(c.side, 255, 255, 255);
    // One black and white pair is sqrt(3 * 255 * 255) = 441.67 apart and scores 442. For 64 x 64
    // pixels exact arithmetic gives about 1809092, not 1809035: the expected value includes the
    // float32 rounding of the sum, so a more precise sum would fail.
    EXPECT_EQ(ScorePixels(black.view(), white.view()), c.score) << c.side;
  }
  // Identical images: 0 and a white map in both modes.
  RgbImage n = Noise(16, 7);
  for (uint8_t t : {uint8_t{255}, uint8_t{0}, uint8_t{100}}) {
    std::vector<uint8_t> out(n.rgb.size());
    EXPECT_EQ(DifferencePixels(n.view(), n.view(), t, out.data()), 0u);
    // The buffer starts at zero, so the count also proves that each byte was written.
    EXPECT_EQ(std::count(out.begin(), out.end(), 255), long(out.size()));
  }
}

// Fixed noise pairs with their scores from an independent reference (a
// float32 emulation of the same sum).
// Every build (-O0, -O3 -march=native, sanitizers) must give the same bits.
TEST(DifferenceMap, GoldenScoresAreTheSameOnEveryBuild) {
  struct Case {
    int side;
    uint32_t seedA, seedB, score;
  } cases[] = {{64, 1, 2, 692340}, {63, 3, 4, 656846}, {7, 5, 6, 8351}};
  // Sides 63 and 7 give 3969 and 49 pixels, odd counts that do not fill whole vectors.
  for (const auto& c : cases) {
    RgbImage a = Noise(c.side, c.seedA), b = Noise(c.side, c.seedB);
    EXPECT_EQ(ScorePixels(a.view(), b.view()), c.score) << c.side;
    std::vector<uint8_t> map(a.rgb.size());
    EXPECT_EQ(DifferencePixels(a.view(), b.view(), 255, map.data()), c.score);
  }
}

TEST(DifferenceMap, UnscorablePairs) {
  RgbImage a = Solid(4, 1, 2, 3), b = Solid(5, 1, 2, 3);
  EXPECT_EQ(ScorePixels(a.view(), b.view()), EmptyScore);
  EXPECT_EQ(ScorePixels(a.view(), ImageView{}), EmptyScore);
  // Two empty pictures are equal in size but still have no score, so they must not pass for a
  // perfect match of 0.
  EXPECT_EQ(ScorePixels(ImageView{}, ImageView{}), EmptyScore);

  uint32_t score = 0;
  EXPECT_TRUE(DifferenceMap(a.view(), b.view(), 255, score).empty());
  // The score was set to 0 beforehand, the value of an identical pair, so the call must overwrite
  // it even when it returns no map.
  EXPECT_EQ(score, EmptyScore);
  const RgbImage map = DifferenceMap(a.view(), a.view(), 255, score);
  EXPECT_EQ(score, 0u);
  EXPECT_EQ(map.width, 4);
  EXPECT_EQ(map.rgb, std::vector<uint8_t>(4 * 4 * 3, 255));
}

TEST(InvertImage, BytesAndEmpty) {
  RgbImage src(1, 2);
  src.rgb = {0, 200, 255, 1, 128, 55};
  const RgbImage dst = InvertImage(src.view());
  EXPECT_EQ(dst.width, 1);
  EXPECT_EQ(dst.height, 2);
  // Each byte becomes 255 minus itself, for example 200 to 55 and 128 to 127.
  EXPECT_EQ(dst.rgb, (std::vector<uint8_t>{255, 55, 0, 254, 127, 200}));
  EXPECT_TRUE(InvertImage({}).empty());
}

}  // namespace
}  // namespace tb
