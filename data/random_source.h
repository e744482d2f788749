// The operating system's cryptographic random source.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tb {

// Fills all of buf or returns false; never returns predictable bytes.
bool FillRandomBytes(uint8_t* buf, size_t len);

// For tests: make FillRandomBytes fail (true) or work again (false).
void SimulateRandomSourceFailure(bool fail);

}  // namespace tb
