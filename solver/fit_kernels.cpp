// FitPoint and MaskGains (fit_kernels.h) in generic vectors, one copy per
// x86 instruction-set level; WebAssembly has its own (fit_kernels_wasm.cpp).
#include "solver/fit_kernels.h"

#include <algorithm>

#include "imaging/cpu_dispatch.h"
#include "solver/prepared_assets.h"

namespace tb::solver {
namespace {

// Candidate lanes summed at a time: their gains stay in the nearest cache
// while the points stream by.
constexpr size_t kChunk = 128;

TB_ALWAYS_INLINE void FitPointBody(const uint8_t* l, size_t plane, const float* r, const float* z,
                                   float p, float* x, float* y) {
  const uint8_t* g = l + plane;
  const uint8_t* b = g + plane;
  const float twoP = 2 * p, p2 = p * p;
  for (size_t c = 0; c < kCandidateLanes; ++c) {
    const float dr = float(l[c]) - z[0], dg = float(g[c]) - z[1], db = float(b[c]) - z[2];
    x[c] = twoP * (r[0] * dr + r[1] * dg + r[2] * db);
    y[c] = p2 * (dr * dr + dg * dg + db * db);
  }
}

}  // namespace

TB_DISPATCHED(void, FitPoint,
              (const uint8_t* l, size_t plane, const float* r, const float* z, float p, float* x,
               float* y),
              FitPointBody, (l, plane, r, z, p, x, y))

namespace {

// A chunk of lanes at a time.
TB_ALWAYS_INLINE void MaskGainsBody(float* gains, const float* x, const float* y,
                                    const uint32_t* rows, const float* w, size_t count) {
  for (size_t from = 0; from < kCandidateLanes; from += kChunk) {
    const size_t lanes = std::min(kChunk, kCandidateLanes - from);
    float* g = gains + from;
    for (size_t k = 0; k < count; ++k) {
      const float* xr = x + size_t(rows[k]) * kCandidateLanes + from;
      const float* yr = y + size_t(rows[k]) * kCandidateLanes + from;
      const float wk = w[k], w2 = wk * wk;
      for (size_t c = 0; c < lanes; ++c) g[c] += wk * xr[c] - w2 * yr[c];
    }
  }
}

}  // namespace

TB_DISPATCHED(void, MaskGains,
              (float* gains, const float* x, const float* y, const uint32_t* rows, const float* w,
               size_t count),
              MaskGainsBody, (gains, x, y, rows, w, count))

}  // namespace tb::solver
