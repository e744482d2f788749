/*
 * Passes requests for random bytes to SystemRandomBytes unless an atomic flag, shared by all
 * threads, forces failure.
 */
#include "data/random_source.h"

#include <atomic>

#include "data/system_random.h"

namespace tb {

namespace {
std::atomic<bool> g_fail{false};
}

void SimulateRandomSourceFailure(bool fail) {
  g_fail = fail;
}

bool FillRandomBytes(uint8_t* buf, size_t len) {
  if (g_fail) return false;
  return SystemRandomBytes(buf, len);
}

}  // namespace tb
