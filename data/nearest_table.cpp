#include "data/nearest_table.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace tb {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kStorageBytes = (kNearestTableBytes + kHugePage - 1) / kHugePage * kHugePage;
}  // namespace

void NearestTable::Free::operator()(uint16_t* p) const {
  std::free(p);
}

NearestTable::Storage NearestTable::Allocate() {
  void* p = std::aligned_alloc(kHugePage, kStorageBytes);
  if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  ::madvise(p, kStorageBytes, MADV_HUGEPAGE);
#endif
  return Storage(static_cast<uint16_t*>(p));
}

long long FindBadNearestEntry(const NearestTable& nearest) {
  auto e = nearest.entries();
  // Branch-free scan first (the common case is a clean table), then locate.
  uint16_t worst = 0;
  for (uint16_t v : e) worst = v > worst ? v : worst;
  if (worst <= kLastRank) return -1;
  for (size_t i = 0; i < e.size(); ++i)
    if (e[i] > kLastRank) return static_cast<long long>(i);
  return -1;
}

}  // namespace tb
