// The ranking's group kernel in WebAssembly SIMD, the one such a build
// offers beside the scalar form (see ranking_kernels.h).
#pragma once

#include "imaging/ranking_kernels.h"

namespace tb::ranking {

void GroupWasmSimd(const float* const tiles[4], const uint8_t* candidates, size_t count,
                   size_t blocks, double* out, size_t outStride);

}  // namespace tb::ranking
