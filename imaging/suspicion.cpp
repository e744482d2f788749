#include "imaging/suspicion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/pixel_kernels.h"

namespace tb {
namespace {

// A tile with at most this many colours, and at most half as many as it
// has pixels, is taken as stored with a palette (a tile of few pixels has
// few colours whatever it holds).
constexpr size_t kPaletteColours = 256;
// The bound of the storage error is set by this percentile of the tile's
// own errors: a wrong layer shows on fewer of the pixels than that.
constexpr size_t kBoundPercentile = 90;
// A palette's error bound: twice the percentile plus one (noise added
// before the palette moves a colour across the region by up to twice the
// noise).
constexpr double kPaletteBoundFactor = 2;
constexpr double kPaletteBoundMargin = 1;
// A lean counts above kLeanFloor, kLeanWeight for each unit more. On the
// right breakdowns of noisy tiles it stays under the floor on all but a few
// tiles in a thousand, and of tiles paletted after noise on all but a few
// in a hundred; a palette alone leans more (smooth patches share one
// colour's error), but on its own reaches kNeedsPerson on under one tile
// in a hundred.
constexpr double kLeanFloor = 2.5;
constexpr double kLeanWeight = 3;
// The blocks of the lean: neighbouring pixels share their error (a palette
// maps a smooth patch to one colour), blocks far apart much less.
constexpr int kLeanBlock = 4;

// The tile's own colours, when there are at most kPaletteColours: ascending,
// with each pixel's index among them. An open-addressing table of packed
// colours, given up at the first colour too many.
struct Palette {
  std::vector<uint32_t> colours;
  std::vector<uint8_t> index;  // per pixel
};

constexpr uint32_t kNoColour = 0xFFFFFFFFu;
constexpr size_t kColourSlots = 1024;  // a power of two, four times kPaletteColours

uint32_t Packed(const uint8_t* p) {
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

std::optional<Palette> PaletteOf(ImageView image) {
  std::array<uint32_t, kColourSlots> slot;
  slot.fill(kNoColour);
  std::vector<uint32_t> colours;
  const size_t pixels = image.pixels();
  const size_t most = std::min(kPaletteColours, pixels / 2);
  for (size_t p = 0; p < pixels; ++p) {
    const uint32_t c = Packed(image.rgb + 3 * p);
    size_t h = (c * 2654435761u) & (kColourSlots - 1);
    while (slot[h] != kNoColour && slot[h] != c) h = (h + 1) & (kColourSlots - 1);
    if (slot[h] == kNoColour) {
      if (colours.size() == most) return std::nullopt;
      slot[h] = c;
      colours.push_back(c);
    }
  }
  std::sort(colours.begin(), colours.end());
  Palette out;
  out.index.resize(pixels);
  for (size_t p = 0; p < pixels; ++p) {
    const uint32_t c = Packed(image.rgb + 3 * p);
    out.index[p] = uint8_t(std::lower_bound(colours.begin(), colours.end(), c) - colours.begin());
  }
  out.colours = std::move(colours);
  return out;
}

// Without a palette: per channel, what the error exceeds the percentile of
// all the tile's channel errors by.
double ChannelExcess(const uint8_t* target, const uint8_t* composite, size_t bytes) {
  std::array<size_t, 256> count{};
  for (size_t i = 0; i < bytes; ++i) ++count[size_t(std::abs(int(target[i]) - int(composite[i])))];
  const size_t rank = bytes * kBoundPercentile / 100;
  size_t seen = 0, bound = 0;
  for (size_t v = 0; v < count.size(); ++v) {
    seen += count[v];
    if (seen > rank) {
      bound = v;
      break;
    }
  }
  uint64_t excess = 0;
  for (size_t v = bound + 1; v < count.size(); ++v) excess += count[v] * (v - bound);
  return double(excess);
}

// With a palette: how far each pixel's composite lies outside the region of
// colours nearer to the pixel's stored colour T than to any other colour P
// of the tile, at least the farthest it lies beyond one of the planes
// halfway between T and each P; then what that exceeds the bound by.
// Another colour P can only matter when it lies within twice the pixel's
// error of T.
double PaletteExcess(const uint8_t* target, const uint8_t* composite, size_t pixels,
                     const Palette& palette) {
  const size_t n = palette.colours.size();
  std::vector<std::array<int32_t, 3>> rgb(n);
  for (size_t j = 0; j < n; ++j) {
    const uint32_t c = palette.colours[j];
    rgb[j] = {int32_t(c >> 16), int32_t((c >> 8) & 0xFF), int32_t(c & 0xFF)};
  }
  const auto errorOf = [&](size_t p) {
    std::array<int32_t, 3> d;
    for (size_t ch = 0; ch < 3; ++ch) d[ch] = int32_t(composite[3 * p + ch]) - target[3 * p + ch];
    return d;
  };
  const auto square = [](const std::array<int32_t, 3>& v) {
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  };
  // Per colour, the largest squared error of its pixels, and the other
  // colours near enough to matter to any of them.
  std::vector<int32_t> reach(n, 0);
  for (size_t p = 0; p < pixels; ++p)
    reach[palette.index[p]] = std::max(reach[palette.index[p]], square(errorOf(p)));
  struct Near {
    std::array<int32_t, 3> offset;  // P - T
    int32_t squared;
    double length;
  };
  std::vector<std::vector<Near>> near(n);
  for (size_t j = 0; j < n; ++j)
    for (size_t k = 0; k < n; ++k) {
      const std::array<int32_t, 3> u{rgb[k][0] - rgb[j][0], rgb[k][1] - rgb[j][1],
                                     rgb[k][2] - rgb[j][2]};
      const int32_t l2 = square(u);
      if (k != j && l2 < 4 * reach[j]) near[j].push_back({u, l2, std::sqrt(double(l2))});
    }
  std::vector<double> outside(pixels, 0.0);
  for (size_t p = 0; p < pixels; ++p) {
    const std::array<int32_t, 3> d = errorOf(p);
    const int32_t r2 = square(d);
    double farthest = 0;
    for (const Near& q : near[palette.index[p]]) {
      if (q.squared >= 4 * r2) continue;
      const int32_t dot = d[0] * q.offset[0] + d[1] * q.offset[1] + d[2] * q.offset[2];
      farthest = std::max(farthest, double(dot) / q.length - q.length / 2);
    }
    outside[p] = farthest;
  }
  std::vector<double> sorted = outside;
  const auto at = sorted.begin() + std::ptrdiff_t(pixels * kBoundPercentile / 100);
  std::nth_element(sorted.begin(), at, sorted.end());
  const double bound = kPaletteBoundFactor * *at + kPaletteBoundMargin;
  double excess = 0;
  for (double w : outside) excess += std::max(0.0, w - bound);
  return excess;
}

// The blend lean (SuspicionParts::blendLean). under[k] is the composite of
// layers 0..k.
double BlendLean(const TileLayers& t, const AssetViews& a,
                 const std::vector<std::vector<uint8_t>>& under, ImageView target) {
  const int width = target.width, height = target.height;
  const size_t bytes = target.bytes();
  const uint8_t* composite = under[t.sel].data();
  const int across = (width + kLeanBlock - 1) / kLeanBlock;
  const int down = (height + kLeanBlock - 1) / kLeanBlock;
  std::vector<double> sums(size_t(across) * size_t(down));
  // What the layers above the one at hand let through, per channel.
  std::vector<float> through(bytes, 1.f);
  double lean = 0;
  for (unsigned k = t.sel; k >= 1; --k) {
    const uint8_t* layer = a.candidates[LayerCandidate(t, k)].rgb;
    const uint8_t* mask = a.masks[t.maskIndices[k - 1]].rgb;
    const uint8_t* beneath = under[k - 1].data();
    std::fill(sums.begin(), sums.end(), 0.0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        double& sum = sums[size_t(y / kLeanBlock) * size_t(across) + size_t(x / kLeanBlock)];
        for (size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3, end = i + 3; i < end; ++i) {
          const int moves = int(layer[i]) - int(beneath[i]);
          if (mask[i] == 0 || mask[i] == 255 || moves == 0 || through[i] == 0.f) continue;
          const double error = double(int(target.rgb[i]) - int(composite[i]));
          sum += (moves > 0 ? error : -error) * double(through[i]);
        }
      }
    double total = 0, squares = 0;
    for (double s : sums) {
      total += s;
      squares += s * s;
    }
    if (squares > 0) lean = std::max(lean, total / std::sqrt(squares));
    for (size_t i = 0; i < bytes; ++i) through[i] *= 1.f - float(mask[i]) / 255.f;
  }
  return lean;
}

}  // namespace

std::optional<SuspicionParts> SuspicionPartsOf(const TileLayers& t, const AssetViews& a,
                                               ImageView target) {
  if (target.empty() || !TileAssetsPresent(t, a)) return std::nullopt;
  const ImageView base = a.candidates[LayerCandidate(t, 0)];
  if (!base.sameSize(target)) return std::nullopt;
  // The composite of layers 0..k for each k, as ComposeTile blends them.
  std::vector<std::vector<uint8_t>> under(t.sel + 1);
  under[0].assign(base.rgb, base.rgb + base.bytes());
  for (unsigned k = 1; k <= t.sel; ++k) {
    under[k] = under[k - 1];
    BlendLayer(under[k].data(), a.candidates[LayerCandidate(t, k)].rgb,
               a.masks[t.maskIndices[k - 1]].rgb, under[k].size());
  }
  const uint8_t* composite = under[t.sel].data();

  SuspicionParts out;
  const std::optional<Palette> palette = PaletteOf(target);
  out.palette = palette.has_value();
  out.unexplained = palette ? PaletteExcess(target.rgb, composite, target.pixels(), *palette)
                            : ChannelExcess(target.rgb, composite, target.bytes());
  out.blendLean = BlendLean(t, a, under, target);
  out.suspicion = out.unexplained;
  if (out.blendLean > kLeanFloor) out.suspicion += kLeanWeight * (out.blendLean - kLeanFloor);
  return out;
}

std::optional<double> SuspicionOf(const TileLayers& layers, const AssetViews& assets,
                                  ImageView target) {
  const auto parts = SuspicionPartsOf(layers, assets, target);
  if (!parts) return std::nullopt;
  return parts->suspicion;
}

}  // namespace tb
