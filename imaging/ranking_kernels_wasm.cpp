// The ranking's group kernel in WebAssembly SIMD (ranking_kernels_wasm.h):
// the plain SSE2 kernel's steps on 128-bit registers. Four pixels at a time,
// the candidate's bytes widened once for the four tiles, and two candidates
// at a time, so that the tiles' values are loaded once for both; each
// distance is f32x4.sqrt of an exact sum of squares (correctly rounded, as
// sqrtf), and the sums in double precision are exact in any order.
#include "imaging/ranking_kernels_wasm.h"

#include <wasm_simd128.h>

#include "imaging/wasm_widen.h"

namespace tb::ranking {

namespace {

using simd::wasm::Quarters;
using simd::wasm::ToFloats;

inline v128_t Distance(const float* t, size_t p, v128_t cr, v128_t cg, v128_t cb) {
  const v128_t dr = wasm_f32x4_sub(wasm_v128_load(t + p), cr);
  const v128_t dg = wasm_f32x4_sub(wasm_v128_load(t + p + kBlockPixels), cg);
  const v128_t db = wasm_f32x4_sub(wasm_v128_load(t + p + 2 * kBlockPixels), cb);
  return wasm_f32x4_sqrt(wasm_f32x4_add(
      wasm_f32x4_add(wasm_f32x4_mul(dr, dr), wasm_f32x4_mul(dg, dg)), wasm_f32x4_mul(db, db)));
}

inline v128_t Add(v128_t acc, v128_t d) {
  acc = wasm_f64x2_add(acc, wasm_f64x2_promote_low_f32x4(d));
  return wasm_f64x2_add(acc, wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(d, d, 2, 3, 2, 3)));
}

}  // namespace

void GroupWasmSimd(const float* const tiles[4], const uint8_t* cand, size_t count, size_t blocks,
                   double* out, size_t outStride) {
  const size_t stride = blocks * kBlockValues;
  size_t c = 0;
  // Two candidates at a time: each tile's values are loaded once for both.
  for (; c + 2 <= count; c += 2) {
    const uint8_t* cp0 = cand + c * stride;
    const uint8_t* cp1 = cp0 + stride;
    v128_t acc[2][4];
    for (auto& a : acc)
      for (auto& x : a) x = wasm_f64x2_splat(0);
    for (size_t b = 0; b < blocks; ++b) {
      const size_t o = b * kBlockValues;
      const Quarters r0 = ToFloats(cp0 + o), g0 = ToFloats(cp0 + o + kBlockPixels),
                     b0 = ToFloats(cp0 + o + 2 * kBlockPixels);
      const Quarters r1 = ToFloats(cp1 + o), g1 = ToFloats(cp1 + o + kBlockPixels),
                     b1 = ToFloats(cp1 + o + 2 * kBlockPixels);
      for (size_t h = 0; h < 4; ++h) {
        const size_t p = o + 4 * h;
        for (size_t k = 0; k < 4; ++k) {
          acc[0][k] = Add(acc[0][k], Distance(tiles[k], p, r0.f[h], g0.f[h], b0.f[h]));
          acc[1][k] = Add(acc[1][k], Distance(tiles[k], p, r1.f[h], g1.f[h], b1.f[h]));
        }
      }
    }
    for (size_t j = 0; j < 2; ++j)
      for (size_t k = 0; k < 4; ++k)
        out[k * outStride + c + j] =
            wasm_f64x2_extract_lane(acc[j][k], 0) + wasm_f64x2_extract_lane(acc[j][k], 1);
  }
  for (; c < count; ++c) {
    const uint8_t* cp = cand + c * stride;
    v128_t acc[4] = {wasm_f64x2_splat(0), wasm_f64x2_splat(0), wasm_f64x2_splat(0),
                     wasm_f64x2_splat(0)};
    for (size_t b = 0; b < blocks; ++b) {
      const size_t o = b * kBlockValues;
      const Quarters r = ToFloats(cp + o), g = ToFloats(cp + o + kBlockPixels),
                     bl = ToFloats(cp + o + 2 * kBlockPixels);
      for (size_t h = 0; h < 4; ++h)
        for (size_t k = 0; k < 4; ++k)
          acc[k] = Add(acc[k], Distance(tiles[k], o + 4 * h, r.f[h], g.f[h], bl.f[h]));
    }
    for (size_t k = 0; k < 4; ++k)
      out[k * outStride + c] =
          wasm_f64x2_extract_lane(acc[k], 0) + wasm_f64x2_extract_lane(acc[k], 1);
  }
}

}  // namespace tb::ranking
