// BlendLayer and BlendLayerOnto (pixel_kernels.h) in WebAssembly SIMD, 16
// bytes at a time whatever the length. WebAssembly has no vector division
// and no high half of a 16-bit product, so the generic code's quotient by
// 255 comes out one lane at a time; here it is (p + 1 + (p >> 8)) >> 8,
// equal to p / 255 for every product p of two bytes (p <= 65025, and the
// sum stays below 2^16). The rest is the generic code's arithmetic:
// d +- (|l - d| m) / 255, the sign that of l - d.
#include <wasm_simd128.h>

#include "imaging/pixel_kernels.h"

namespace tb {
namespace {

inline uint8_t BlendByte(uint8_t d, uint8_t l, uint8_t m) {
  const uint8_t hi = d > l ? d : l, lo = d > l ? l : d;
  const auto product = uint16_t(uint16_t(hi - lo) * m);
  const auto step = uint8_t(uint16_t(product / 255u));
  return l >= d ? uint8_t(d + step) : uint8_t(d - step);
}

inline v128_t Quotient255(v128_t p) {
  // (p + (p >> 8) + 1) >> 1 without overflow, then the other 7 bits.
  return wasm_u16x8_shr(wasm_u16x8_avgr(p, wasm_u16x8_shr(p, 8)), 7);
}

inline v128_t Blend16(v128_t d, v128_t l, v128_t m) {
  const v128_t gap = wasm_i8x16_sub(wasm_u8x16_max(d, l), wasm_u8x16_min(d, l));
  const v128_t step = wasm_u8x16_narrow_i16x8(Quotient255(wasm_u16x8_extmul_low_u8x16(gap, m)),
                                              Quotient255(wasm_u16x8_extmul_high_u8x16(gap, m)));
  // d + step where l >= d (up all ones), d - step elsewhere: up - (step ^
  // up) is step or -step.
  const v128_t up = wasm_u8x16_ge(l, d);
  return wasm_i8x16_add(d, wasm_i8x16_sub(up, wasm_v128_xor(step, up)));
}

}  // namespace

void BlendLayer(uint8_t* dst, const uint8_t* layer, const uint8_t* mask, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16)
    wasm_v128_store(dst + i, Blend16(wasm_v128_load(dst + i), wasm_v128_load(layer + i),
                                     wasm_v128_load(mask + i)));
  for (; i < n; ++i) dst[i] = BlendByte(dst[i], layer[i], mask[i]);
}

void BlendLayerOnto(uint8_t* dst, const uint8_t* under, const uint8_t* layer, const uint8_t* mask,
                    size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16)
    wasm_v128_store(dst + i, Blend16(wasm_v128_load(under + i), wasm_v128_load(layer + i),
                                     wasm_v128_load(mask + i)));
  for (; i < n; ++i) dst[i] = BlendByte(under[i], layer[i], mask[i]);
}

}  // namespace tb
