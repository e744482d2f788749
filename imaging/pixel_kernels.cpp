#include "imaging/pixel_kernels.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "data/tile_record.h"

namespace tb {

namespace {

constexpr uint32_t kMaxSquaredDistance = 3 * 255 * 255;  // 195075

// Distance as the score takes it: the square root in double precision,
// rounded to single precision.
inline float Distance(uint32_t q) {
  return static_cast<float>(std::sqrt(static_cast<double>(q)));
}

inline uint32_t SquaredDistance(const uint8_t* a, const uint8_t* b) {
  // In single precision from the byte values, (dg² + dr²) + db²; exact.
  float dr = float(a[0]) - float(b[0]);
  float dg = float(a[1]) - float(b[1]);
  float db = float(a[2]) - float(b[2]);
  float q = (dg * dg + dr * dr) + db * db;
  return static_cast<uint32_t>(q);
}

uint8_t ComputeGradient(uint32_t q) {
  const double s3 = std::sqrt(3.0);
  float d = Distance(q);
  double x = 1.0 - (static_cast<double>(d) / s3) / 255.0;
  float f = static_cast<float>(std::pow(x, 10.0) * 255.0);
  return static_cast<uint8_t>(static_cast<long long>(std::floor(static_cast<double>(f) + 0.5)));
}

// The gradient value depends on the squared distance alone, so it is
// computed once per possible value instead of once per pixel.
const uint8_t* GradientTable() {
  static const std::unique_ptr<uint8_t[]> table = [] {
    auto t = std::make_unique<uint8_t[]>(kMaxSquaredDistance + 1);
    for (uint32_t q = 0; q <= kMaxSquaredDistance; ++q) t[q] = ComputeGradient(q);
    return t;
  }();
  return table.get();
}

}  // namespace

uint8_t GradientValue(uint32_t q) {
  return q <= kMaxSquaredDistance ? GradientTable()[q] : uint8_t{0};
}

RgbImage ComposePixels(ImageView base, const std::array<ImageView, 3>& layers,
                       const std::array<ImageView, 3>& masks) {
  if (base.empty()) return {};
  RgbImage out(base.width, base.height);
  std::memcpy(out.rgb.data(), base.rgb, base.bytes());
  for (int k = 0; k < 3; ++k) {
    if (!layers[k].matches(base) || !masks[k].matches(base)) break;
    BlendLayer(out.rgb.data(), layers[k].rgb, masks[k].rgb, base.bytes());
  }
  return out;
}

uint32_t DifferencePixels(ImageView a, ImageView b, uint8_t t, uint8_t* out) {
  if (!a.matches(b)) return EmptyScore;
  const size_t p = a.pixels();
  const double s3 = std::sqrt(3.0);
  const double limit = double(t) * s3;
  const uint8_t* gradient = (out && t == kGradientThreshold) ? GradientTable() : nullptr;

  float sum = 0.0f;
  for (size_t k = 0; k < p; ++k) {
    const size_t i = 3 * k;
    uint32_t q = SquaredDistance(a.rgb + i, b.rgb + i);
    float d = Distance(q);
    sum += d;
    if (out) {
      uint8_t v = gradient ? gradient[q] : (static_cast<double>(d) > limit ? 0 : 255);
      out[i] = out[i + 1] = out[i + 2] = v;
    }
  }
  long long rounded = static_cast<long long>(std::floor(static_cast<double>(sum) + 0.5));
  return static_cast<uint32_t>(rounded);
}

void InvertPixels(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(255 - src[i]);
}

}  // namespace tb
