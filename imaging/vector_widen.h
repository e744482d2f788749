// Widening 16 lanes to twice their width, worded per instruction-set level
// (see TB_DISPATCHED_BY_LEVEL). With AVX2 and up, the compiler turns bytes
// interleaved with zeros into one widening instruction, where it splits a
// conversion into halves and reinserts them; at the baseline it spills the
// interleaving and lowers the conversion well. From 16 bits to 32 the
// interleaving makes one instruction only with AVX-512. The wide result
// comes back through a reference: a vector wider than the baseline's
// registers returned by value takes another calling convention in each
// level's copy, which GCC warns of even where the call is inlined.
#pragma once

#include <cstdint>

#include "imaging/cpu_dispatch.h"

namespace tb::simd {

using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Words16 = uint16_t __attribute__((vector_size(32)));
using Ints32x16 = int32_t __attribute__((vector_size(64)));

template <CpuLevel kLevel>
TB_ALWAYS_INLINE void Widen(Bytes16 v, Words16& out) {
  if constexpr (kLevel == CpuLevel::Baseline) {
    out = __builtin_convertvector(v, Words16);
  } else {
    constexpr Bytes16 z = {};
    out = Words16(__builtin_shufflevector(v, z, 0, 16, 1, 16, 2, 16, 3, 16, 4, 16, 5, 16, 6, 16, 7,
                                          16, 8, 16, 9, 16, 10, 16, 11, 16, 12, 16, 13, 16, 14, 16,
                                          15, 16));
  }
}

template <CpuLevel kLevel>
TB_ALWAYS_INLINE void Widen(const Words16& v, Ints32x16& out) {
  if constexpr (kLevel == CpuLevel::Avx512) {
    constexpr Words16 z = {};
    out = Ints32x16(__builtin_shufflevector(v, z, 0, 16, 1, 16, 2, 16, 3, 16, 4, 16, 5, 16, 6, 16,
                                            7, 16, 8, 16, 9, 16, 10, 16, 11, 16, 12, 16, 13, 16, 14,
                                            16, 15, 16));
  } else {
    out = __builtin_convertvector(v, Ints32x16);
  }
}

}  // namespace tb::simd
