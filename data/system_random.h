// The operating system's cryptographic random source itself, one file per
// system: system_random_posix.cpp (getentropy) and system_random_win.cpp
// (RtlGenRandom). random_source.h is the interface the program uses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tb {

// Fills all of buf or returns false.
bool SystemRandomBytes(uint8_t* buf, size_t len);

}  // namespace tb
