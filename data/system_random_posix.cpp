#include <unistd.h>

#include <algorithm>

#include "data/system_random.h"

namespace tb {

// getentropy: the kernel's random source on Linux (getrandom), the
// system's crypto.getRandomValues in WebAssembly; at most 256 bytes a call.
bool SystemRandomBytes(uint8_t* buf, size_t len) {
  for (size_t got = 0; got < len;) {
    const size_t n = std::min<size_t>(len - got, 256);
    if (getentropy(buf + got, n) != 0) return false;
    got += n;
  }
  return true;
}

}  // namespace tb
