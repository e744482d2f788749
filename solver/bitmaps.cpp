#include "solver/bitmaps.h"

#include "imaging/cpu_dispatch.h"

namespace tb::solver {
namespace {

// Compiled per level so that the wide levels count with one instruction.
TB_ALWAYS_INLINE uint32_t CountAndBody(const uint64_t* a, const uint64_t* b, size_t words) {
  uint32_t n = 0;
  for (size_t i = 0; i < words; ++i) n += uint32_t(std::popcount(a[i] & b[i]));
  return n;
}

}  // namespace

TB_DISPATCHED(uint32_t, CountAnd, (const uint64_t* a, const uint64_t* b, size_t words),
              CountAndBody, (a, b, words))

}  // namespace tb::solver
