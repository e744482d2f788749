/*
 * Compares the target with each usable candidate plane by plane into one 0/1 byte per pixel, then
 * packs those bytes 64 to a word.
 */
#include "solver/match_maps.h"

#include <bit>
#include <cstring>

#include "data/tile_record.h"

namespace tb::solver {

MatchMaps::MatchMaps(const PreparedAssets& a, const std::vector<uint8_t>& target, uint8_t tol)
    : words_(a.words), bits_(size_t{kCandidateCount} * a.words, 0) {
  const size_t n = a.pixels;
  // Sized to whole words, so bytes past the last pixel stay 0 and never add to a popcount.
  std::vector<uint8_t> ok(a.words * 64, 0);
  const uint8_t *tr = target.data(), *tg = tr + n, *tb = tg + n;
  for (uint16_t c : a.usableCandidates) {
    const uint8_t* cr = a.candidates[c].data();
    const uint8_t *cg = cr + n, *cb = cg + n;
    for (size_t p = 0; p < n; ++p) {
      const int dr = cr[p] > tr[p] ? cr[p] - tr[p] : tr[p] - cr[p];
      const int dg = cg[p] > tg[p] ? cg[p] - tg[p] : tg[p] - cg[p];
      const int db = cb[p] > tb[p] ? cb[p] - tb[p] : tb[p] - cb[p];
      // Non-short-circuit & yields exactly 0 or 1, which the packing multiply relies on.
      ok[p] = uint8_t((dr <= tol) & (dg <= tol) & (db <= tol));
    }
    // Eight 0/1 bytes become eight bits (the multiply gathers them into the
    // top byte; little-endian byte order puts pixel p in bit p).
    uint64_t* out = bits_.data() + size_t{c} * words_;
    for (size_t w = 0; w < words_; ++w) {
      uint64_t word = 0;
      for (unsigned k = 0; k < 8; ++k) {
        uint64_t eight;
        std::memcpy(&eight, ok.data() + w * 64 + k * 8, 8);
        if constexpr (std::endian::native == std::endian::big) eight = __builtin_bswap64(eight);
        // With only byte 3 set, 2^24 times the factor's 2^35 is 2^59, shifted down to bit 3; for k
        // = 2 it lands in bit 19.
        word |= ((eight * 0x0102040810204080ull) >> 56) << (k * 8);
      }
      out[w] = word;
    }
  }
}

}  // namespace tb::solver
