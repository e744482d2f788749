// The least-squares fit's loops over every candidate lane (see
// layer_fit.h), each lane in single precision in the same order at every
// vector width: generic vectors in fit_kernels.cpp, one copy per x86
// instruction-set level, and WebAssembly SIMD in fit_kernels_wasm.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tb::solver {

// X and Y of one point for every candidate lane (kCandidateLanes):
// x = 2 p (r . (L - z)) and y = p^2 |L - z|^2, L the candidate's colour,
// the sums taken red, green, blue in turn. The candidates' channels at the
// point lie side by side, their planes `plane` bytes apart from `l`.
void FitPoint(const uint8_t* l, size_t plane, const float* r, const float* z, float p, float* x,
              float* y);

// gains += w[k] x[row k] - w[k]^2 y[row k] over every candidate lane and
// the `count` rows given, k in order (rows kCandidateLanes floats apart).
void MaskGains(float* gains, const float* x, const float* y, const uint32_t* rows, const float* w,
               size_t count);

}  // namespace tb::solver
