// The measure of a wrong breakdown on small drawn stacks: a true stack
// stays below the threshold whatever storage did to the tile (noise, a
// palette, both); a stack with a faint layer missing, a faint layer wrong,
// the base swapped with the layer over it, or wrong everywhere reaches it.
#include "imaging/suspicion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/pixel_kernels.h"

namespace tb {
namespace {

constexpr int kSide = 64;

uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  return x ^ (x >> 16);
}

uint8_t Clamp(int v) {
  return uint8_t(std::clamp(v, 0, 255));
}

// A texture around a colour: a slow wave and a grain of +-6.
RgbImage Texture(int r, int g, int b, uint32_t seed) {
  RgbImage img(kSide, kSide);
  const int base[3] = {r, g, b};
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      for (int c = 0; c < 3; ++c) {
        const int wave = ((x * 3 + y * 5 + int(seed) * 7) % 24) - 12;
        const int grain = int(Hash(seed * 977u + uint32_t((y * kSide + x) * 3 + c)) % 13u) - 6;
        img.rgb[size_t((y * kSide + x) * 3 + c)] = Clamp(base[c] + wave + grain);
      }
  return img;
}

// A mask from its value at each pixel, the same in every channel.
template <typename F>
RgbImage Mask(F value) {
  RgbImage img(kSide, kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      for (int c = 0; c < 3; ++c) img.rgb[size_t((y * kSide + x) * 3 + c)] = Clamp(value(x, y));
  return img;
}

RgbImage Inverted(const RgbImage& m) {
  RgbImage out = m;
  for (uint8_t& v : out.rgb) v = uint8_t(255 - v);
  return out;
}

// Every channel moved by a fixed pseudo-random -3..3.
RgbImage Noisy(RgbImage img, uint32_t seed) {
  for (size_t i = 0; i < img.rgb.size(); ++i)
    img.rgb[i] = Clamp(int(img.rgb[i]) + int(Hash(seed + uint32_t(i)) % 7u) - 3);
  return img;
}

// Each channel to the nearest of 0, 20, 40 ... 240: the nearest colour of
// a palette on that grid, which holds every colour the tile then uses.
RgbImage Paletted(RgbImage img) {
  for (uint8_t& v : img.rgb) v = uint8_t(std::min(240, (v + 10) / 20 * 20));
  return img;
}

// Candidates and masks of the fixture, by index in AssetViews.
enum Candidate : uint16_t { kGrass, kSand, kPaleSand, kWater, kRock };
enum MaskImage : uint8_t { kSoftHalf, kSoftHalfInverted, kSoftCorner, kFaintCorner };

struct Fixture {
  std::vector<RgbImage> candidates, masks;
  AssetViews views;
  Fixture() {
    candidates = {Texture(70, 130, 50, 1), Texture(200, 180, 120, 2), Texture(210, 186, 124, 3),
                  Texture(40, 80, 160, 4), Texture(120, 115, 110, 5)};
    // A half with a 24-pixel ramp, its inverse, a corner with a 16-pixel
    // ramp, and a corner that never shows more than a quarter.
    const RgbImage half = Mask([](int x, int) { return (x - 20) * 255 / 24; });
    masks = {half, Inverted(half), Mask([](int x, int y) { return (x + y - 64) * 255 / 16; }),
             Mask([](int x, int y) { return (40 - x - y) * 40 / 40; })};
    for (size_t c = 0; c < candidates.size(); ++c) views.candidates[c] = candidates[c].view();
    for (size_t m = 0; m < masks.size(); ++m) views.masks[m] = masks[m].view();
  }
};

const Fixture& Assets() {
  static const Fixture f;
  return f;
}

// A stack, lowest layer first, and the masks of the layers above the base.
TileLayers Stack(std::vector<uint16_t> layers, std::vector<uint8_t> masks) {
  TileLayers t;
  t.sel = unsigned(layers.size() - 1);
  for (unsigned k = 0; k < 4; ++k) t.order.layerQuadrant[k] = int(k);
  for (size_t k = 0; k < layers.size(); ++k) t.slotCandidates[k] = layers[k];
  for (size_t k = 0; k < masks.size(); ++k) t.maskIndices[k] = masks[k];
  return t;
}

// The true stack: sand over grass through the soft half, water in a soft
// corner, rock faintly in the opposite corner.
const TileLayers kTruth =
    Stack({kGrass, kSand, kWater, kRock}, {kSoftHalf, kSoftCorner, kFaintCorner});

RgbImage Composite(const TileLayers& t) {
  return ComposeTile(t, Assets().views);
}

TEST(Suspicion, TrueStacksStayBelowTheThresholdAndWrongOnesReachIt) {
  const RgbImage exact = Composite(kTruth);
  const RgbImage noisy = Noisy(exact, 11), paletted = Paletted(exact),
                 noisyPaletted = Paletted(Noisy(exact, 12));
  const TileLayers missingFaint = Stack({kGrass, kSand, kWater}, {kSoftHalf, kSoftCorner});
  const TileLayers faintWrong =
      Stack({kGrass, kSand, kWater, kPaleSand}, {kSoftHalf, kSoftCorner, kFaintCorner});
  const TileLayers twin =
      Stack({kGrass, kPaleSand, kWater, kRock}, {kSoftHalf, kSoftCorner, kFaintCorner});
  // Wrong on every pixel: the percentiles then measure the wrong part.
  const TileLayers allWrong = Stack({kWater}, {});
  const TileLayers upsideDown =
      Stack({kSand, kGrass, kWater, kRock}, {kSoftHalfInverted, kSoftCorner, kFaintCorner});
  struct Case {
    const char* name;
    const TileLayers& layers;
    const RgbImage& target;
    bool wrong;
  } cases[] = {
      {"true stack, exact", kTruth, exact, false},
      {"true stack, noise", kTruth, noisy, false},
      {"true stack, palette", kTruth, paletted, false},
      {"true stack, noise then palette", kTruth, noisyPaletted, false},
      {"faint layer missing, noise", missingFaint, noisy, true},
      {"faint layer missing, palette", missingFaint, paletted, true},
      {"faint layer missing, noise then palette", missingFaint, noisyPaletted, true},
      {"faint layer wrong, noise", faintWrong, noisy, true},
      {"faint layer wrong, palette", faintWrong, paletted, true},
      {"faint layer wrong, noise then palette", faintWrong, noisyPaletted, true},
      {"near twin under the blend, noise", twin, noisy, true},
      {"near twin under the blend, palette", twin, paletted, true},
      {"base and layer swapped, noise", upsideDown, noisy, true},
      {"one layer for the whole stack, noise", allWrong, noisy, true},
      {"one layer for the whole stack, palette", allWrong, paletted, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parts = SuspicionPartsOf(c.layers, Assets().views, c.target.view());
    ASSERT_TRUE(parts);
    EXPECT_EQ(SuspicionOf(c.layers, Assets().views, c.target.view()), parts->suspicion);
    EXPECT_EQ(NeedsPerson(parts->suspicion), c.wrong)
        << "suspicion " << parts->suspicion << " (unexplained " << parts->unexplained
        << ", blend lean " << parts->blendLean << ")";
  }
  // The swapped stack's error leans along the blend it turned over, within
  // a unit of the true one's everywhere; the true stack's error does not.
  EXPECT_GT(SuspicionPartsOf(upsideDown, Assets().views, noisy.view())->blendLean, 5);
  EXPECT_LT(SuspicionPartsOf(kTruth, Assets().views, noisy.view())->blendLean, 2);
  // A composite equal to its target leaves nothing at all.
  EXPECT_EQ(SuspicionOf(kTruth, Assets().views, exact.view()), 0.0);
  // The palette is told from the tile: the noisy tile has thousands of
  // colours, the paletted ones a few dozen.
  EXPECT_FALSE(SuspicionPartsOf(kTruth, Assets().views, noisy.view())->palette);
  EXPECT_TRUE(SuspicionPartsOf(kTruth, Assets().views, paletted.view())->palette);
  EXPECT_TRUE(SuspicionPartsOf(kTruth, Assets().views, noisyPaletted.view())->palette);
}

TEST(Suspicion, NothingToJudgeWithoutTheTargetOrTheImagesTheStackUses) {
  const RgbImage target = Noisy(Composite(kTruth), 13);
  RgbImage small(kSide / 2, kSide / 2);
  const TileLayers unknownCandidate = Stack({kGrass, 40}, {kSoftHalf});
  const TileLayers unknownMask = Stack({kGrass, kSand}, {50});
  EXPECT_FALSE(SuspicionOf(kTruth, Assets().views, ImageView{}));
  EXPECT_FALSE(SuspicionOf(kTruth, Assets().views, small.view()));
  EXPECT_FALSE(SuspicionOf(unknownCandidate, Assets().views, target.view()));
  EXPECT_FALSE(SuspicionOf(unknownMask, Assets().views, target.view()));
}

}  // namespace
}  // namespace tb
