/*
 * Picks the instruction-set level once per process; later changes to the environment variable have
 * no effect.
 */
#include "imaging/cpu_dispatch.h"

#include <cstdlib>
#include <cstring>

namespace tb {

CpuLevel DetectedCpuLevel() {
  static const CpuLevel level = [] {
#if defined(__x86_64__) && !defined(_WIN32)
    // TB_CPU_LEVEL=baseline|avx2 caps the level, to compare the copies.
    const char* cap = std::getenv("TB_CPU_LEVEL");
    const bool baselineOnly = cap && !std::strcmp(cap, "baseline");
    const bool avx2Only = cap && !std::strcmp(cap, "avx2");
    __builtin_cpu_init();
    // popcnt is tested as well because both wide copies are compiled with it, and would hit an
    // illegal instruction without it.
    if (baselineOnly || !__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("popcnt"))
      return CpuLevel::Baseline;
    if (!avx2Only && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl"))
      return CpuLevel::Avx512;
    return CpuLevel::Avx2;
#else
    return CpuLevel::Baseline;
#endif
  }();
  return level;
}

}  // namespace tb
