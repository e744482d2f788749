// Deterministic noise images for the benchmarks (xorshift per byte).
#pragma once

#include <wx/image.h>

#include <cstdint>

namespace tb::bench {

inline wxImage Noise(int side, uint32_t seed) {
  wxImage img(side, side, false);
  unsigned char* p = img.GetData();
  uint32_t x = seed * 2654435761u + 1;
  for (int i = 0; i < side * side * 3; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    p[i] = static_cast<unsigned char>(x >> 24);
  }
  return img;
}

}  // namespace tb::bench
