// Plain RGB pixel buffers: three bytes per pixel, rows from the top, no
// padding. The pixel kernels work on these; wx types stay at the edges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tb {

struct ImageView {
  const uint8_t* rgb = nullptr;
  int width = 0;
  int height = 0;

  bool empty() const { return rgb == nullptr || width <= 0 || height <= 0; }
  size_t pixels() const { return empty() ? 0 : size_t(width) * size_t(height); }
  size_t bytes() const { return pixels() * 3; }
  bool sameSize(const ImageView& o) const { return width == o.width && height == o.height; }
  // Usable together with `ref`: loaded and of the same size.
  bool matches(const ImageView& ref) const { return !empty() && !ref.empty() && sameSize(ref); }
};

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;

  RgbImage() = default;
  RgbImage(int w, int h) : width(w), height(h), rgb(size_t(w) * size_t(h) * 3) {}
  bool empty() const { return rgb.empty(); }
  ImageView view() const { return {rgb.empty() ? nullptr : rgb.data(), width, height}; }
};

}  // namespace tb
