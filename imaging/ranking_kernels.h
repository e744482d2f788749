// The inner loop of the candidate ranking, in one variant per instruction
// set, chosen at run time. Each variant gives the same bits: the squared
// distances are exact integers in single precision, the correctly rounded
// single-precision square root equals the score's rounding of the double
// one, and the double sums are exact in any order.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tb::ranking {

// Pixels are stored in blocks of 16: [R x16, G x16, B x16], as floats for
// the tiles and as bytes for the candidates (a quarter of the memory for the
// table every tile is compared with).
inline constexpr size_t kBlockPixels = 16;
inline constexpr size_t kBlockValues = 3 * kBlockPixels;

// Distances of four tiles to `count` consecutive candidates, all of
// `blocks` blocks: out[k * outStride + c] for tile k and candidate c.
using GroupKernel = void (*)(const float* const tiles[4], const uint8_t* candidates, size_t count,
                             size_t blocks, double* out, size_t outStride);

struct Kernel {
  const char* name;
  GroupKernel run;
};

// The variants this processor runs, slowest first.
std::vector<Kernel> AvailableKernels();

// The fastest variant this processor runs.
Kernel SelectKernel();

// Correctly rounded single-precision square root (IEEE 754 requires it of
// sqrtf); the vector kernels use the same instruction lane by lane.
inline float SqrtSingle(float x) {
  return std::sqrt(x);
}

}  // namespace tb::ranking
