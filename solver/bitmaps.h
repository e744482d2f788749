// Pixel bitmaps: one bit per pixel, pixel i in bit i % 64 of word i / 64.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tb::solver {

using Bitmap = std::vector<uint64_t>;

// The bits set in both a and b, over `words` words.
uint32_t CountAnd(const uint64_t* a, const uint64_t* b, size_t words);

inline uint32_t Count(const Bitmap& a) {
  return CountAnd(a.data(), a.data(), a.size());
}

// Packs n bytes of 0 or 1 into `words` words.
inline void PackBits(const uint8_t* ok, size_t n, uint64_t* out, size_t words) {
  for (size_t w = 0; w < words; ++w) {
    uint64_t word = 0;
    for (unsigned k = 0; k < 8; ++k) {
      const size_t at = w * 64 + k * 8;
      if (at >= n) break;
      uint64_t eight = 0;
      std::memcpy(&eight, ok + at, n - at < 8 ? n - at : 8);
      if constexpr (std::endian::native == std::endian::big) eight = __builtin_bswap64(eight);
      // The multiply gathers the low bit of each byte into the top byte.
      word |= ((eight * 0x0102040810204080ull) >> 56) << (k * 8);
    }
    out[w] = word;
  }
}

}  // namespace tb::solver
