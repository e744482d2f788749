#include "imaging/ranking_kernels.h"

#include <algorithm>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TB_RANKING_X86 1
#elif defined(__wasm_simd128__)
#include "imaging/ranking_kernels_wasm.h"
#endif

namespace tb::ranking {

namespace {

// Portable form: one lane at a time.
void GroupScalar(const float* const tiles[4], const uint8_t* cand, size_t count, size_t blocks,
                 double* out, size_t outStride) {
  // Candidates lie back to back: with 64 blocks, candidate 2 starts at byte 2 * 64 * 48 = 6144. No
  // bounds are checked, so count and blocks must fit the memory behind cand and tiles.
  const size_t stride = blocks * kBlockValues;
  for (size_t c = 0; c < count; ++c) {
    const uint8_t* cp = cand + c * stride;
    for (size_t k = 0; k < 4; ++k) {
      double sum = 0.0;
      for (size_t b = 0; b < blocks; ++b)
        for (size_t l = 0; l < kBlockPixels; ++l) {
          // Green and blue lie 16 and 32 values after red: pixel 5 of block 1 has red at 53, green
          // at 69 and blue at 85.
          const float* t = tiles[k] + b * kBlockValues + l;
          const uint8_t* p = cp + b * kBlockValues + l;
          float dr = t[0] - float(p[0]);
          float dg = t[kBlockPixels] - float(p[kBlockPixels]);
          float db = t[2 * kBlockPixels] - float(p[2 * kBlockPixels]);
          // A nonzero root of a whole number is at least 1, so as a float it is a multiple of
          // 2^-23, and here it is below 2^9. The 53 bits of a double thus hold the sum of 2^21
          // such roots without rounding, which lets the vector kernels add in another order.
          sum += double(SqrtSingle(dr * dr + dg * dg + db * db));
        }
      // One row per tile: with outStride 100, tile 2 and candidate 5 go to out[205]. An outStride
      // below count would make the rows overlap.
      out[k * outStride + c] = sum;
    }
  }
}

#ifdef TB_RANKING_X86

// Four lanes; every block is four quarters.
__m128 Load4Sse2(const uint8_t* p) {
  // Copying four bytes into an integer needs no alignment and reads nothing past the fourth.
  int32_t word;
  __builtin_memcpy(&word, p, 4);
  const __m128i zero = _mm_setzero_si128();
  __m128i bytes = _mm_cvtsi32_si128(word);
  // SSE2 has no direct widening from bytes to 32 bits, so zeros are interleaved twice. They become
  // the high bytes, which keeps 255 at 255 instead of turning it negative.
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

void GroupSse2(const float* const tiles[4], const uint8_t* cand, size_t count, size_t blocks,
               double* out, size_t outStride) {
  const size_t stride = blocks * kBlockValues;
  for (size_t c = 0; c < count; ++c) {
    const uint8_t* cp = cand + c * stride;
    __m128d acc[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
    for (size_t b = 0; b < blocks; ++b) {
      for (size_t h = 0; h < kBlockPixels; h += 4) {
        // The same offset serves the tile's floats and the candidate's bytes, as both use one
        // block layout.
        const size_t o = b * kBlockValues + h;
        const __m128 cr = Load4Sse2(cp + o);
        const __m128 cg = Load4Sse2(cp + o + kBlockPixels);
        const __m128 cb = Load4Sse2(cp + o + 2 * kBlockPixels);
        for (size_t k = 0; k < 4; ++k) {
          const float* t = tiles[k] + o;
          __m128 dr = _mm_sub_ps(_mm_loadu_ps(t), cr);
          __m128 dg = _mm_sub_ps(_mm_loadu_ps(t + kBlockPixels), cg);
          __m128 db = _mm_sub_ps(_mm_loadu_ps(t + 2 * kBlockPixels), cb);
          __m128 q =
              _mm_add_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(dg, dg)), _mm_mul_ps(db, db));
          __m128 d = _mm_sqrt_ps(q);
          // The conversion to double takes the two low floats only, so movehl brings the upper two
          // down for a second add. The accumulator's lanes then hold d0 + d2 and d1 + d3.
          acc[k] = _mm_add_pd(acc[k], _mm_cvtps_pd(d));
          acc[k] = _mm_add_pd(acc[k], _mm_cvtps_pd(_mm_movehl_ps(d, d)));
        }
      }
    }
    for (size_t k = 0; k < 4; ++k) {
      double lanes[2];
      _mm_storeu_pd(lanes, acc[k]);
      out[k * outStride + c] = lanes[0] + lanes[1];
    }
  }
}

// Eight lanes, every block in two halves; the four tiles share the
// candidate's loads. Fused multiply-adds are exact here: every product and
// sum is an integer below 2^18.
__attribute__((target("avx2,fma"))) void GroupAvx2(const float* const tiles[4], const uint8_t* cand,
                                                   size_t count, size_t blocks, double* out,
                                                   size_t outStride) {
  const size_t stride = blocks * kBlockValues;
  const float* t0 = tiles[0];
  const float* t1 = tiles[1];
  const float* t2 = tiles[2];
  const float* t3 = tiles[3];
  for (size_t c = 0; c < count; ++c) {
    const uint8_t* cp = cand + c * stride;
    __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd();
    __m256d a2 = _mm256_setzero_pd(), a3 = _mm256_setzero_pd();
    for (size_t b = 0; b < blocks; ++b) {
      // Two steps, h = 0 and h = 8, cover the 16 pixels of a block.
      for (size_t h = 0; h < kBlockPixels; h += 8) {
        const size_t o = b * kBlockValues + h;
// Loads exactly eight bytes, so the last blue load of a block ends at its byte 47 and stays inside
// the candidate. As a macro it is compiled under this function's target attribute.
#define TB_LOAD8(p) \
  _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))))
        const __m256 cr = TB_LOAD8(cp + o);
        const __m256 cg = TB_LOAD8(cp + o + kBlockPixels);
        const __m256 cb = TB_LOAD8(cp + o + 2 * kBlockPixels);
#undef TB_LOAD8
#define TB_RANKING_STEP(t, acc)                                                 \
  do {                                                                          \
    __m256 dr = _mm256_sub_ps(_mm256_loadu_ps((t) + o), cr);                    \
    __m256 dg = _mm256_sub_ps(_mm256_loadu_ps((t) + o + kBlockPixels), cg);     \
    __m256 db = _mm256_sub_ps(_mm256_loadu_ps((t) + o + 2 * kBlockPixels), cb); \
    __m256 q = _mm256_mul_ps(dr, dr);                                           \
    q = _mm256_fmadd_ps(dg, dg, q);                                             \
    q = _mm256_fmadd_ps(db, db, q);                                             \
    __m256 d = _mm256_sqrt_ps(q);                                               \
    acc = _mm256_add_pd(acc, _mm256_cvtps_pd(_mm256_castps256_ps128(d)));       \
    acc = _mm256_add_pd(acc, _mm256_cvtps_pd(_mm256_extractf128_ps(d, 1)));     \
  } while (0)
        TB_RANKING_STEP(t0, a0);
        TB_RANKING_STEP(t1, a1);
        TB_RANKING_STEP(t2, a2);
        TB_RANKING_STEP(t3, a3);
#undef TB_RANKING_STEP
      }
    }
    const __m256d accs[4] = {a0, a1, a2, a3};
    for (size_t k = 0; k < 4; ++k) {
      double lanes[4];
      _mm256_storeu_pd(lanes, accs[k]);
      // Folds the four partial sums into one; the pairing does not affect the result while the
      // double sums stay exact.
      out[k * outStride + c] = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    }
  }
}

// Sixteen lanes, one block per step. GCC 12's AVX-512 intrinsics start
// from a self-initialised "undefined" vector, which -Wmaybe-uninitialized
// reports wherever they are inlined; the value is never read.
//
// The sums stay in single precision for up to 64 blocks, still exactly:
// each distance d splits into a = d rounded to a multiple of 2^-8 and
// b = d - a (exact, a multiple of 2^-23 with |b| <= 2^-9). 64 values of a
// (each below 442) add up below 2^15 in steps of 2^-8, and 64 values of b
// below 2^-3 in steps of 2^-23: both fit the 24-bit significand. The two
// partial sums then go into double accumulators.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f"))) void GroupAvx512(const float* const tiles[4],
                                                    const uint8_t* cand, size_t count,
                                                    size_t blocks, double* out, size_t outStride) {
  // Each lane receives one distance per block, so this is also the number of terms per lane: 64 *
  // 442 = 28288 is below 2^15, which with 8 fraction bits takes 23 bits. A larger run needs the
  // bound worked out again.
  constexpr size_t kExactRun = 64;  // blocks per single-precision partial sum
  const size_t stride = blocks * kBlockValues;
  const float* t[4] = {tiles[0], tiles[1], tiles[2], tiles[3]};
  for (size_t c = 0; c < count; ++c) {
    const uint8_t* cp = cand + c * stride;
    __m512d total[4] = {_mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd(),
                        _mm512_setzero_pd()};
    for (size_t run = 0; run < blocks; run += kExactRun) {
      __m512 hi0 = _mm512_setzero_ps(), hi1 = _mm512_setzero_ps();
      __m512 hi2 = _mm512_setzero_ps(), hi3 = _mm512_setzero_ps();
      __m512 lo0 = _mm512_setzero_ps(), lo1 = _mm512_setzero_ps();
      __m512 lo2 = _mm512_setzero_ps(), lo3 = _mm512_setzero_ps();
      // The last run may be short: 100 blocks give runs of 64 and 36.
      const size_t end = std::min(blocks, run + kExactRun);
      for (size_t b = run; b < end; ++b) {
        const size_t o = b * kBlockValues;
#define TB_LOAD16(p) \
  _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))))
        // A whole block fills the sixteen lanes, so there is no inner loop. The offsets 16 and 32
        // written here and in the step below depend on kBlockPixels being 16.
        const __m512 cr = TB_LOAD16(cp + o);
        const __m512 cg = TB_LOAD16(cp + o + 16);
        const __m512 cb = TB_LOAD16(cp + o + 32);
#undef TB_LOAD16
// The 8 in the upper half of the rounding argument keeps 8 fraction bits. For d = 1.4142135, d *
// 256 is about 362.04, so a = 362 / 256 = 1.4140625 goes to hi and the remainder, about 0.00015,
// to lo.
#define TB_RANKING_STEP(tp, hi, lo)                                           \
  do {                                                                        \
    __m512 dr = _mm512_sub_ps(_mm512_loadu_ps((tp) + o), cr);                 \
    __m512 dg = _mm512_sub_ps(_mm512_loadu_ps((tp) + o + 16), cg);            \
    __m512 db = _mm512_sub_ps(_mm512_loadu_ps((tp) + o + 32), cb);            \
    __m512 q = _mm512_mul_ps(dr, dr);                                         \
    q = _mm512_fmadd_ps(dg, dg, q);                                           \
    q = _mm512_fmadd_ps(db, db, q);                                           \
    __m512 d = _mm512_sqrt_ps(q);                                             \
    __m512 a = _mm512_roundscale_ps(d, (8 << 4) | _MM_FROUND_TO_NEAREST_INT); \
    hi = _mm512_add_ps(hi, a);                                                \
    lo = _mm512_add_ps(lo, _mm512_sub_ps(d, a));                              \
  } while (0)
        TB_RANKING_STEP(t[0], hi0, lo0);
        TB_RANKING_STEP(t[1], hi1, lo1);
        TB_RANKING_STEP(t[2], hi2, lo2);
        TB_RANKING_STEP(t[3], hi3, lo3);
#undef TB_RANKING_STEP
      }
      // Both parts of a tile's sum must reach its total; the split is undone here, in double,
      // where adding them loses nothing.
      const __m512 his[4] = {hi0, hi1, hi2, hi3}, los[4] = {lo0, lo1, lo2, lo3};
      for (size_t k = 0; k < 4; ++k)
        for (const __m512 part : {his[k], los[k]}) {
          // Extracting eight floats directly needs AVX512DQ, while the four-double form needs just
          // the AVX512F that is tested for. The casts reinterpret bits and convert no values.
          const __m256 upper = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(part), 1));
          total[k] = _mm512_add_pd(total[k], _mm512_cvtps_pd(_mm512_castps512_ps256(part)));
          total[k] = _mm512_add_pd(total[k], _mm512_cvtps_pd(upper));
        }
    }
    for (size_t k = 0; k < 4; ++k) {
      double lanes[8];
      _mm512_storeu_pd(lanes, total[k]);
      out[k * outStride + c] = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) +
                               ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
    }
  }
}

#pragma GCC diagnostic pop

#endif  // TB_RANKING_X86

}  // namespace

std::vector<Kernel> AvailableKernels() {
  std::vector<Kernel> kernels{{"scalar", GroupScalar}};
#ifdef TB_RANKING_X86
  kernels.push_back({"sse2", GroupSse2});
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
    kernels.push_back({"avx2", GroupAvx2});
  if (__builtin_cpu_supports("avx512f")) kernels.push_back({"avx512", GroupAvx512});
#elif defined(__wasm_simd128__)
  kernels.push_back({"wasm-simd128", GroupWasmSimd});
#endif
  return kernels;
}

// Repeats the detection and builds a new list on each call, so the result is worth keeping outside
// a loop.
Kernel SelectKernel() {
  return AvailableKernels().back();
}

}  // namespace tb::ranking
