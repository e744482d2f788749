// FitPoint and MaskGains (fit_kernels.h) in WebAssembly SIMD. The generic
// loop of FitPoint stays scalar there (the point's values might alias the
// rows), and vectorised it converts each byte to a float one lane at a
// time; here 16 candidates' bytes are widened in registers. MaskGains
// adds four rows into a gain between its load and its store instead of
// one. Each lane's operations and their order are the generic code's.
#include <wasm_simd128.h>

#include <algorithm>

#include "imaging/wasm_widen.h"
#include "solver/fit_kernels.h"
#include "solver/prepared_assets.h"

namespace tb::solver {
namespace {

static_assert(kCandidateLanes % 16 == 0);

using simd::wasm::Quarters;
using simd::wasm::ToFloats;

}  // namespace

void FitPoint(const uint8_t* l, size_t plane, const float* r, const float* z, float p, float* x,
              float* y) {
  const uint8_t* g = l + plane;
  const uint8_t* b = g + plane;
  const v128_t twoP = wasm_f32x4_splat(2 * p), p2 = wasm_f32x4_splat(p * p);
  const v128_t r0 = wasm_f32x4_splat(r[0]), r1 = wasm_f32x4_splat(r[1]),
               r2 = wasm_f32x4_splat(r[2]);
  const v128_t z0 = wasm_f32x4_splat(z[0]), z1 = wasm_f32x4_splat(z[1]),
               z2 = wasm_f32x4_splat(z[2]);
  for (size_t c = 0; c < kCandidateLanes; c += 16) {
    const Quarters lr = ToFloats(l + c), lg = ToFloats(g + c), lb = ToFloats(b + c);
    for (size_t q = 0; q < 4; ++q) {
      const v128_t dr = wasm_f32x4_sub(lr.f[q], z0), dg = wasm_f32x4_sub(lg.f[q], z1),
                   db = wasm_f32x4_sub(lb.f[q], z2);
      const v128_t dot = wasm_f32x4_add(
          wasm_f32x4_add(wasm_f32x4_mul(r0, dr), wasm_f32x4_mul(r1, dg)), wasm_f32x4_mul(r2, db));
      const v128_t norm = wasm_f32x4_add(
          wasm_f32x4_add(wasm_f32x4_mul(dr, dr), wasm_f32x4_mul(dg, dg)), wasm_f32x4_mul(db, db));
      wasm_v128_store(x + c + 4 * q, wasm_f32x4_mul(twoP, dot));
      wasm_v128_store(y + c + 4 * q, wasm_f32x4_mul(p2, norm));
    }
  }
}

void MaskGains(float* gains, const float* x, const float* y, const uint32_t* rows, const float* w,
               size_t count) {
  // A chunk of lanes at a time, as the generic code: the rows stream by
  // while the chunk's gains stay in the nearest cache. Four rows at a
  // time, each added in turn, so that a gain is loaded and stored once
  // for four.
  constexpr size_t kChunk = 128;
  for (size_t from = 0; from < kCandidateLanes; from += kChunk) {
    const size_t end = std::min(kCandidateLanes, from + kChunk);
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
      const float* xr[4];
      const float* yr[4];
      v128_t wk[4], w2[4];
      for (size_t j = 0; j < 4; ++j) {
        xr[j] = x + size_t(rows[k + j]) * kCandidateLanes;
        yr[j] = y + size_t(rows[k + j]) * kCandidateLanes;
        wk[j] = wasm_f32x4_splat(w[k + j]);
        w2[j] = wasm_f32x4_splat(w[k + j] * w[k + j]);
      }
      for (size_t c = from; c < end; c += 4) {
        v128_t g = wasm_v128_load(gains + c);
        for (size_t j = 0; j < 4; ++j)
          g = wasm_f32x4_add(g, wasm_f32x4_sub(wasm_f32x4_mul(wk[j], wasm_v128_load(xr[j] + c)),
                                               wasm_f32x4_mul(w2[j], wasm_v128_load(yr[j] + c))));
        wasm_v128_store(gains + c, g);
      }
    }
    for (; k < count; ++k) {
      const float* xr = x + size_t(rows[k]) * kCandidateLanes;
      const float* yr = y + size_t(rows[k]) * kCandidateLanes;
      const v128_t wk = wasm_f32x4_splat(w[k]), w2 = wasm_f32x4_splat(w[k] * w[k]);
      for (size_t c = from; c < end; c += 4)
        wasm_v128_store(gains + c,
                        wasm_f32x4_add(wasm_v128_load(gains + c),
                                       wasm_f32x4_sub(wasm_f32x4_mul(wk, wasm_v128_load(xr + c)),
                                                      wasm_f32x4_mul(w2, wasm_v128_load(yr + c)))));
    }
  }
}

}  // namespace tb::solver
