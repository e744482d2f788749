// The ranking's group kernel in WebAssembly SIMD (ranking_kernels_wasm.h):
// the plain SSE2 kernel's steps on 128-bit registers. Four pixels at a time,
// the candidate's bytes widened once for the four tiles; each distance is
// f32x4.sqrt of an exact sum of squares (correctly rounded, as sqrtf), and
// the sums in double precision are exact in any order.
#include "imaging/ranking_kernels_wasm.h"

#include <wasm_simd128.h>

namespace tb::ranking {

void GroupWasmSimd(const float* const tiles[4], const uint8_t* cand, size_t count, size_t blocks,
                   double* out, size_t outStride) {
  const size_t stride = blocks * kBlockValues;
  const float* t0 = tiles[0];
  const float* t1 = tiles[1];
  const float* t2 = tiles[2];
  const float* t3 = tiles[3];
  for (size_t c = 0; c < count; ++c) {
    const uint8_t* cp = cand + c * stride;
    v128_t a0 = wasm_f64x2_splat(0), a1 = a0, a2 = a0, a3 = a0;
    for (size_t b = 0; b < blocks; ++b) {
      const size_t o = b * kBlockValues;
      // The block's 16 pixels of each channel as bytes, then four at a
      // time as floats.
      const v128_t rb = wasm_v128_load(cp + o);
      const v128_t gb = wasm_v128_load(cp + o + kBlockPixels);
      const v128_t bb = wasm_v128_load(cp + o + 2 * kBlockPixels);
      const v128_t rw[2] = {wasm_u16x8_extend_low_u8x16(rb), wasm_u16x8_extend_high_u8x16(rb)};
      const v128_t gw[2] = {wasm_u16x8_extend_low_u8x16(gb), wasm_u16x8_extend_high_u8x16(gb)};
      const v128_t bw[2] = {wasm_u16x8_extend_low_u8x16(bb), wasm_u16x8_extend_high_u8x16(bb)};
      for (size_t h = 0; h < 4; ++h) {
        const auto widen = [h](const v128_t* w) {
          const v128_t half = w[h / 2];
          return wasm_f32x4_convert_i32x4(h % 2 ? wasm_u32x4_extend_high_u16x8(half)
                                                : wasm_u32x4_extend_low_u16x8(half));
        };
        const v128_t cr = widen(rw), cg = widen(gw), cb = widen(bw);
        const size_t p = o + 4 * h;
        const auto step = [&](const float* t, v128_t& acc) {
          const v128_t dr = wasm_f32x4_sub(wasm_v128_load(t + p), cr);
          const v128_t dg = wasm_f32x4_sub(wasm_v128_load(t + p + kBlockPixels), cg);
          const v128_t db = wasm_f32x4_sub(wasm_v128_load(t + p + 2 * kBlockPixels), cb);
          const v128_t q =
              wasm_f32x4_add(wasm_f32x4_add(wasm_f32x4_mul(dr, dr), wasm_f32x4_mul(dg, dg)),
                             wasm_f32x4_mul(db, db));
          const v128_t d = wasm_f32x4_sqrt(q);
          acc = wasm_f64x2_add(acc, wasm_f64x2_promote_low_f32x4(d));
          acc = wasm_f64x2_add(acc,
                               wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(d, d, 2, 3, 2, 3)));
        };
        step(t0, a0);
        step(t1, a1);
        step(t2, a2);
        step(t3, a3);
      }
    }
    const v128_t accs[4] = {a0, a1, a2, a3};
    for (size_t k = 0; k < 4; ++k)
      out[k * outStride + c] =
          wasm_f64x2_extract_lane(accs[k], 0) + wasm_f64x2_extract_lane(accs[k], 1);
  }
}

}  // namespace tb::ranking
