// Widening 16 lanes to twice their width, worded per instruction-set level
// (see TB_DISPATCHED_BY_LEVEL). With AVX2 and up, the compiler turns bytes
// interleaved with zeros into one widening instruction, where it splits a
// conversion into halves and reinserts them; at the baseline it spills the
// interleaving and lowers the conversion well. From 16 bits to 32 the
// interleaving makes one instruction only with AVX-512.
#pragma once

#include <cstdint>

#include "imaging/cpu_dispatch.h"

namespace tb::simd {

using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Words16 = uint16_t __attribute__((vector_size(32)));
using Ints32x16 = int32_t __attribute__((vector_size(64)));

template <CpuLevel kLevel>
TB_ALWAYS_INLINE Words16 Widen(Bytes16 v) {
  if constexpr (kLevel == CpuLevel::Baseline) {
    return __builtin_convertvector(v, Words16);
  } else {
    constexpr Bytes16 z = {};
    return Words16(__builtin_shufflevector(v, z, 0, 16, 1, 16, 2, 16, 3, 16, 4, 16, 5, 16, 6, 16, 7,
                                           16, 8, 16, 9, 16, 10, 16, 11, 16, 12, 16, 13, 16, 14, 16,
                                           15, 16));
  }
}

template <CpuLevel kLevel>
TB_ALWAYS_INLINE Ints32x16 Widen(Words16 v) {
  if constexpr (kLevel == CpuLevel::Avx512) {
    constexpr Words16 z = {};
    return Ints32x16(__builtin_shufflevector(v, z, 0, 16, 1, 16, 2, 16, 3, 16, 4, 16, 5, 16, 6, 16,
                                             7, 16, 8, 16, 9, 16, 10, 16, 11, 16, 12, 16, 13, 16,
                                             14, 16, 15, 16));
  } else {
    return __builtin_convertvector(v, Ints32x16);
  }
}

}  // namespace tb::simd
