// Hot loops compiled once per x86 instruction-set level, the widest the
// processor has picked once at run time. The loop is written once, as plain
// C++ in an always-inline function, and the compiler vectorises a copy of it
// for each level. Integer loops give the same bytes at every level; a float
// loop gives the same bits as long as it keeps its own lanes and order
// (contraction into fused multiply-adds is off for the whole build).
//
//   TB_DISPATCHED(void, BlendLayer, (uint8_t* d, size_t n), BlendBody, (d, n))
//
// defines BlendLayer with the given parameters, calling BlendBody with the
// given arguments. TB_DISPATCHED_BY_LEVEL calls BlendBody<level> instead,
// for a body that words a step differently where the compiler lowers one
// wording well at one level and badly at another. Elsewhere than x86-64
// Linux the body is compiled once, at the baseline: the 64-bit MinGW
// compiler does not keep the stack aligned for spilled 32- and 64-byte
// vectors, so wide copies could fault on Windows.
#pragma once

namespace tb {

enum class CpuLevel { Baseline, Avx2, Avx512 };

// The widest level this processor and its system support (AVX-512 here
// means the F, BW and VL subsets). Both wide levels also count bits with
// one instruction (popcnt), which every processor with AVX2 has; the
// baseline counts them in a library call.
CpuLevel DetectedCpuLevel();

}  // namespace tb

#define TB_ALWAYS_INLINE inline __attribute__((always_inline))

#if defined(__x86_64__) && !defined(_WIN32)
#define TB_DISPATCHED_LEVELS_(ret, name, params, avx512, avx2, baseline, args)          \
  namespace {                                                                           \
  __attribute__((target("avx512f,avx512bw,avx512vl,popcnt"))) ret name##Avx512 params { \
    return avx512 args;                                                                 \
  }                                                                                     \
  __attribute__((target("avx2,popcnt"))) ret name##Avx2 params {                        \
    return avx2 args;                                                                   \
  }                                                                                     \
  ret name##Baseline params {                                                           \
    return baseline args;                                                               \
  }                                                                                     \
  }                                                                                     \
  ret name params {                                                                     \
    using Fn = ret(*) params;                                                           \
    static const Fn fn = [] {                                                           \
      switch (::tb::DetectedCpuLevel()) {                                               \
        case ::tb::CpuLevel::Avx512:                                                    \
          return Fn(name##Avx512);                                                      \
        case ::tb::CpuLevel::Avx2:                                                      \
          return Fn(name##Avx2);                                                        \
        default:                                                                        \
          return Fn(name##Baseline);                                                    \
      }                                                                                 \
    }();                                                                                \
    return fn args;                                                                     \
  }
#else
#define TB_DISPATCHED_LEVELS_(ret, name, params, avx512, avx2, baseline, args) \
  ret name params {                                                            \
    return baseline args;                                                      \
  }
#endif

#define TB_DISPATCHED(ret, name, params, body, args) \
  TB_DISPATCHED_LEVELS_(ret, name, params, body, body, body, args)
#define TB_DISPATCHED_BY_LEVEL(ret, name, params, body, args)            \
  TB_DISPATCHED_LEVELS_(ret, name, params, body<::tb::CpuLevel::Avx512>, \
                        body<::tb::CpuLevel::Avx2>, body<::tb::CpuLevel::Baseline>, args)
