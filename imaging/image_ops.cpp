#include "imaging/image_ops.h"

#include <cstring>
#include <new>

#include "data/tile_record.h"
#include "imaging/pixel_kernels.h"

namespace tb {

namespace {

// w x h pixels, or an empty image when there is no memory for them.
RgbImage NewImage(int w, int h) {
  try {
    return RgbImage(w, h);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace

RgbImage CopyImage(ImageView image) {
  if (image.empty()) return {};
  RgbImage out = NewImage(image.width, image.height);
  if (!out.empty()) std::memcpy(out.rgb.data(), image.rgb, image.bytes());
  return out;
}

RgbImage RotateCounterClockwise(ImageView image) {
  if (image.empty()) return {};
  const size_t w = size_t(image.width), h = size_t(image.height);
  RgbImage out = NewImage(image.height, image.width);
  if (out.empty()) return out;
  // Source row y becomes column y of the result, read from the bottom up.
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* src = image.rgb + 3 * y * w;
    for (size_t x = 0; x < w; ++x) std::memcpy(&out.rgb[3 * ((w - 1 - x) * h + y)], src + 3 * x, 3);
  }
  return out;
}

RgbImage InvertImage(ImageView image) {
  if (image.empty()) return {};
  RgbImage out = NewImage(image.width, image.height);
  if (!out.empty()) InvertPixels(out.rgb.data(), image.rgb, image.bytes());
  return out;
}

RgbImage DifferenceMap(ImageView a, ImageView b, uint8_t t, uint32_t& score) {
  if (!a.matches(b)) {
    score = EmptyScore;
    return {};
  }
  RgbImage map = NewImage(a.width, a.height);
  score = DifferencePixels(a, b, t, map.empty() ? nullptr : map.rgb.data());
  return map;
}

}  // namespace tb
