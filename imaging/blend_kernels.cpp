// BlendLayer and BlendLayerOnto (pixel_kernels.h) in generic vectors, one
// copy per x86 instruction-set level; WebAssembly has its own
// (blend_kernels_wasm.cpp).
#include <cstring>

#include "imaging/cpu_dispatch.h"
#include "imaging/pixel_kernels.h"
#include "imaging/vector_widen.h"

namespace tb {

namespace {

// d + (l - d) m / 255 with the quotient truncated toward zero, taken as
// d +- |l - d| m / 255: the product fits 16 bits, so it vectorises into
// 16-bit lanes, which plain SSE2 multiplies natively (32-bit products would
// not).
TB_ALWAYS_INLINE uint8_t BlendByte(uint8_t d, uint8_t l, uint8_t m) {
  const uint8_t hi = d > l ? d : l, lo = d > l ? l : d;
  const uint16_t product = uint16_t(uint16_t(hi - lo) * m);
  const uint8_t step = uint8_t(uint16_t(product / 255u));
  return l >= d ? uint8_t(d + step) : uint8_t(d - step);
}

using simd::Bytes16;
using simd::Widen;
using simd::Words16;

// The same on 16 bytes at once, for short runs, where the compiler's own
// loop would spend its time in the scalar remainder.
template <CpuLevel kLevel>
TB_ALWAYS_INLINE void Blend16(uint8_t* dst, const uint8_t* under, const uint8_t* layer,
                              const uint8_t* mask) {
  Bytes16 d, l, m;
  std::memcpy(&d, under, 16);
  std::memcpy(&l, layer, 16);
  std::memcpy(&m, mask, 16);
  const Bytes16 hi = d > l ? d : l, lo = d > l ? l : d;
  Words16 gap, weight;
  Widen<kLevel>(Bytes16(hi - lo), gap);
  Widen<kLevel>(m, weight);
  const Words16 product = gap * weight;
  const Bytes16 step = __builtin_convertvector(Words16(product / 255), Bytes16);
  const Bytes16 out = l >= d ? d + step : d - step;
  std::memcpy(dst, &out, 16);
}

constexpr size_t kShortRun = 256;

template <CpuLevel kLevel>
TB_ALWAYS_INLINE void BlendBody(uint8_t* dst, const uint8_t* layer, const uint8_t* mask, size_t n) {
  size_t i = 0;
  if (n < kShortRun)
    for (; i + 16 <= n; i += 16) Blend16<kLevel>(dst + i, dst + i, layer + i, mask + i);
  for (; i < n; ++i) dst[i] = BlendByte(dst[i], layer[i], mask[i]);
}

template <CpuLevel kLevel>
TB_ALWAYS_INLINE void BlendOntoBody(uint8_t* __restrict dst, const uint8_t* __restrict under,
                                    const uint8_t* __restrict layer, const uint8_t* __restrict mask,
                                    size_t n) {
  size_t i = 0;
  if (n < kShortRun)
    for (; i + 16 <= n; i += 16) Blend16<kLevel>(dst + i, under + i, layer + i, mask + i);
  for (; i < n; ++i) dst[i] = BlendByte(under[i], layer[i], mask[i]);
}

}  // namespace

TB_DISPATCHED_BY_LEVEL(void, BlendLayer,
                       (uint8_t * dst, const uint8_t* layer, const uint8_t* mask, size_t n),
                       BlendBody, (dst, layer, mask, n))

TB_DISPATCHED_BY_LEVEL(void, BlendLayerOnto,
                       (uint8_t * dst, const uint8_t* under, const uint8_t* layer,
                        const uint8_t* mask, size_t n),
                       BlendOntoBody, (dst, under, layer, mask, n))

}  // namespace tb
