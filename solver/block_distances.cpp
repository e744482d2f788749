// BlockDistances (fast_evaluator.h) in generic vectors, one copy per x86
// instruction-set level; WebAssembly has its own (block_distances_wasm.cpp).
#include <cmath>
#include <cstring>

#include "imaging/cpu_dispatch.h"
#include "imaging/vector_widen.h"
#include "solver/fast_evaluator.h"

namespace tb::solver {
namespace {

using simd::Bytes16;
using simd::Ints32x16;
using simd::Widen;
using simd::Words16;
using Floats16 = float __attribute__((vector_size(64)));
using Ints32x8 = int32_t __attribute__((vector_size(32)));
using Ints32x4 = int32_t __attribute__((vector_size(16)));

static_assert(kBlockPixels == 16, "the vectors below hold one block");

// Adds the squared differences of one channel of a block's 16 pixels to
// q: each fits 16 bits, which every x86 level multiplies natively. (q is
// passed by reference: a wide vector returned by value would take another
// calling convention in each copy of the loop.)
template <CpuLevel kLevel>
TB_ALWAYS_INLINE void AddChannelSquares(Ints32x16& q, const uint8_t* x, const uint8_t* y) {
  Bytes16 a, b;
  std::memcpy(&a, x, 16);
  std::memcpy(&b, y, 16);
  // The difference in 16 wrapping bits: its square modulo 2^16 is the
  // square itself.
  Words16 wa, wb;
  Widen<kLevel>(a, wa);
  Widen<kLevel>(b, wb);
  const Words16 d = wa - wb;
  Ints32x16 square;
  Widen<kLevel>(Words16(d * d), square);
  q += square;
}

// Each pixel's distance in 1/256 of a block's 16 pixels, rounded. The
// squares' sum is exact in a float, and the square root is correctly
// rounded everywhere.
template <CpuLevel kLevel>
TB_ALWAYS_INLINE void PixelDistances(Ints32x16& d, const uint8_t* x, const uint8_t* y) {
  Ints32x16 q = {};
  for (size_t ch = 0; ch < 3; ++ch)
    AddChannelSquares<kLevel>(q, x + ch * kBlockPixels, y + ch * kBlockPixels);
  Floats16 f = __builtin_convertvector(q, Floats16);
  for (size_t p = 0; p < kBlockPixels; ++p) f[p] = std::sqrt(f[p]);
  d = __builtin_convertvector(f * float(1 << kFastScoreShift) + 0.5f, Ints32x16);
}

// The distances summed per block. Integer sums do not depend on their
// order: the same bits at every vector width.
template <CpuLevel kLevel>
TB_ALWAYS_INLINE void BlockDistancesBody(const uint8_t* a, const uint8_t* b, size_t count,
                                         uint32_t* sums) {
  constexpr size_t kBytes = 3 * kBlockPixels;
  size_t k = 0;
  // Four blocks at a time: their sums are folded together, each step
  // halving four blocks' lanes at once, instead of one block's chain of
  // folds after another.
  for (; k + 4 <= count; k += 4) {
    Ints32x16 d0, d1, d2, d3;
    PixelDistances<kLevel>(d0, a + k * kBytes, b + k * kBytes);
    PixelDistances<kLevel>(d1, a + (k + 1) * kBytes, b + (k + 1) * kBytes);
    PixelDistances<kLevel>(d2, a + (k + 2) * kBytes, b + (k + 2) * kBytes);
    PixelDistances<kLevel>(d3, a + (k + 3) * kBytes, b + (k + 3) * kBytes);
    // Eight lanes of each block's first half plus its second half.
    const Ints32x16 h01 =
        __builtin_shufflevector(d0, d1, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23) +
        __builtin_shufflevector(d0, d1, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30,
                                31);
    const Ints32x16 h23 =
        __builtin_shufflevector(d2, d3, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23) +
        __builtin_shufflevector(d2, d3, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30,
                                31);
    // Four lanes of each block.
    const Ints32x16 q = __builtin_shufflevector(h01, h23, 0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19,
                                                24, 25, 26, 27) +
                        __builtin_shufflevector(h01, h23, 4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22,
                                                23, 28, 29, 30, 31);
    // Two, then one.
    const Ints32x8 pairs = __builtin_shufflevector(q, q, 0, 1, 4, 5, 8, 9, 12, 13) +
                           __builtin_shufflevector(q, q, 2, 3, 6, 7, 10, 11, 14, 15);
    const Ints32x4 sum = __builtin_shufflevector(pairs, pairs, 0, 2, 4, 6) +
                         __builtin_shufflevector(pairs, pairs, 1, 3, 5, 7);
    std::memcpy(sums + k, &sum, sizeof sum);
  }
  for (; k < count; ++k) {
    Ints32x16 d;
    PixelDistances<kLevel>(d, a + k * kBytes, b + k * kBytes);
    const Ints32x8 half = __builtin_shufflevector(d, d, 0, 1, 2, 3, 4, 5, 6, 7) +
                          __builtin_shufflevector(d, d, 8, 9, 10, 11, 12, 13, 14, 15);
    const Ints32x4 quarter = __builtin_shufflevector(half, half, 0, 1, 2, 3) +
                             __builtin_shufflevector(half, half, 4, 5, 6, 7);
    const Ints32x4 pairs = quarter + __builtin_shufflevector(quarter, quarter, 2, 3, 0, 1);
    const Ints32x4 sum = pairs + __builtin_shufflevector(pairs, pairs, 1, 0, 3, 2);
    sums[k] = uint32_t(sum[0]);
  }
}

}  // namespace

TB_DISPATCHED_BY_LEVEL(void, BlockDistances,
                       (const uint8_t* a, const uint8_t* b, size_t count, uint32_t* sums),
                       BlockDistancesBody, (a, b, count, sums))

}  // namespace tb::solver
