/*
 * Resamples an image by copying whole source pixels, and works out the square in which a panel can
 * show it.
 */
#include "ui/nearest_scale.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tb::ui {

wxImage ScaleNearest(const wxImage& source, int width, int height) {
  if (!source.IsOk() || width <= 0 || height <= 0) return wxImage();
  const int sw = source.GetWidth(), sh = source.GetHeight();
  const unsigned char* src = source.GetData();
  const size_t bytes = size_t(width) * size_t(height) * 3;
  auto* out = static_cast<unsigned char*>(std::malloc(bytes));

  // Source column of every destination column: the one under its centre.
  std::vector<size_t> column(size_t(width), 0);
  // Going from 4 columns to 2, x = 0 gives 1 * 4 / 4 = 1 and x = 1 gives 3 * 4 / 4 = 3, stored as
  // byte offsets 3 and 9.
  for (int x = 0; x < width; ++x)
    column[size_t(x)] = size_t((int64_t(2 * x + 1) * sw) / (int64_t(2) * width)) * 3;

  unsigned char* dst = out;
  for (int y = 0; y < height; ++y) {
    const int64_t sy = (int64_t(2 * y + 1) * sh) / (int64_t(2) * height);
    const unsigned char* row = src + size_t(sy) * size_t(sw) * 3;
    for (int x = 0; x < width; ++x, dst += 3) std::memcpy(dst, row + column[size_t(x)], 3);
  }
  wxImage result;
  // Passing false hands the buffer to the wxImage, which releases it with free(), hence malloc
  // above.
  result.Create(width, height, out, false);
  return result;
}

SquareFit FitSquare(int w, int h) {
  SquareFit f;
  f.side = std::max(0, std::min(w, h));
  f.offsetX = (w - f.side) / 2;
  return f;
}

}  // namespace tb::ui
