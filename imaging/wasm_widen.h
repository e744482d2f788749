// Widening in WebAssembly SIMD, for the kernels the WebAssembly build has
// bodies of its own for (NAME_wasm.cpp): 16 bytes as four vectors of four
// floats, in byte order.
#pragma once

#include <wasm_simd128.h>

#include <cstdint>

namespace tb::simd::wasm {

struct Quarters {
  v128_t f[4];
};

inline Quarters ToFloats(const uint8_t* bytes) {
  const v128_t v = wasm_v128_load(bytes);
  const v128_t lo = wasm_u16x8_extend_low_u8x16(v), hi = wasm_u16x8_extend_high_u8x16(v);
  return {{wasm_f32x4_convert_i32x4(wasm_u32x4_extend_low_u16x8(lo)),
           wasm_f32x4_convert_i32x4(wasm_u32x4_extend_high_u16x8(lo)),
           wasm_f32x4_convert_i32x4(wasm_u32x4_extend_low_u16x8(hi)),
           wasm_f32x4_convert_i32x4(wasm_u32x4_extend_high_u16x8(hi))}};
}

}  // namespace tb::simd::wasm
