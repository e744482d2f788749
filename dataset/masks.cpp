#include "dataset/masks.h"

#include <cmath>

#include "dataset/noise.h"
#include "dataset/prng.h"

namespace tb::dataset {

namespace {

// Signed distance (in tile widths) from the shape's edge; positive inside,
// where the upper layer shows.
double ShapeDistance(unsigned shape, double u, double v) {
  switch (shape) {
    case 0:  // a quarter disc around the top-left corner
      return 0.42 - std::sqrt(u * u + v * v);
    case 1:  // the top-left side of an anti-diagonal line
      return (0.62 - (u + v)) * 0.70710678118654752;
    default:  // the top half
      return 0.5 - v;
  }
}

struct Edge {
  double width;   // ramp width, in tile widths
  double ragged;  // displacement of the edge by noise
  double grain;   // per-pixel noise on the ramp
};

const Edge kEdges[4] = {
    {0.10, 0.0, 0.0},    // soft ramp
    {0.0, 0.0, 0.0},     // hard edge
    {0.03, 0.07, 0.08},  // ragged, noisy edge
    {0.40, 0.0, 0.0},    // wide blend
};

const char* const kSetNames[4] = {"soft", "hard", "ragged", "wide"};

}  // namespace

const char* MaskSetName(unsigned set) {
  return kSetNames[set % 4];
}

RgbImage MakeDemoMask(unsigned shape, unsigned set, int side, uint64_t seed) {
  const Edge& e = kEdges[set % 4];
  const uint64_t noiseSeed = Hash64(seed, 0x3A5C, shape, set);
  RgbImage img(side, side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double u = (x + 0.5) / side, v = (y + 0.5) / side;
      double d = ShapeDistance(shape % 3, u, v);
      if (e.ragged > 0) d += e.ragged * (Fbm(noiseSeed, u, v, 4, 3) - 0.5) * 2;
      double a;
      if (e.width > 0) {
        a = SmoothStep(-e.width / 2, e.width / 2, d);
      } else {
        a = d > 0 ? 1.0 : 0.0;
      }
      if (e.grain > 0 && a > 0 && a < 1)
        a = Clamp01(a + e.grain * (LatticeValue(noiseSeed + 1, x, y) - 0.5) * 2);
      const auto value = uint8_t(std::floor(a * 255 + 0.5));
      uint8_t* px = img.rgb.data() + (size_t(y) * size_t(side) + size_t(x)) * 3;
      px[0] = px[1] = px[2] = value;
    }
  return img;
}

}  // namespace tb::dataset
