// The ranking table's storage on POSIX systems: aligned to huge pages, and
// the kernel is asked to back it with them.
#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "data/nearest_table.h"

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

}  // namespace tb
