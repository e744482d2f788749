#include <windows.h>

#include <algorithm>

#include "data/system_random.h"

namespace tb {

namespace {

// RtlGenRandom is exported as SystemFunction036 and has no import library,
// so it is looked up at run time, once; the library stays loaded.
using GenRandom = BOOLEAN(WINAPI*)(PVOID, ULONG);

GenRandom LookUpGenRandom() {
  HMODULE lib = ::LoadLibraryW(L"ADVAPI32.DLL");
  if (!lib) return nullptr;
  return reinterpret_cast<GenRandom>(
      reinterpret_cast<void*>(::GetProcAddress(lib, "SystemFunction036")));
}

}  // namespace

bool SystemRandomBytes(uint8_t* buf, size_t len) {
  static const GenRandom genRandom = LookUpGenRandom();
  if (!genRandom) return false;
  while (len > 0) {
    const ULONG step = static_cast<ULONG>(std::min<size_t>(len, 1u << 30));
    if (!genRandom(buf, step)) return false;
    buf += step;
    len -= step;
  }
  return true;
}

}  // namespace tb
