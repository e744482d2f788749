// The ranking table's storage on Windows: the C runtime's aligned heap
// (large pages need a privilege volunteers do not have).
#include <malloc.h>

#include <new>

#include "data/nearest_table.h"

namespace tb {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kStorageBytes = (kNearestTableBytes + kHugePage - 1) / kHugePage * kHugePage;
}  // namespace

void NearestTable::Free::operator()(uint16_t* p) const {
  ::_aligned_free(p);
}

NearestTable::Storage NearestTable::Allocate() {
  void* p = ::_aligned_malloc(kStorageBytes, kHugePage);
  if (!p) throw std::bad_alloc();
  return Storage(static_cast<uint16_t*>(p));
}

}  // namespace tb
