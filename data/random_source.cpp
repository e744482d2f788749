#include "data/random_source.h"

#include <atomic>
#include <cerrno>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/random.h>
#endif

namespace tb {

namespace {
std::atomic<bool> g_fail{false};
}

void SimulateRandomSourceFailure(bool fail) {
  g_fail = fail;
}

bool FillRandomBytes(uint8_t* buf, size_t len) {
  if (g_fail) return false;
#if defined(_WIN32)
  // RtlGenRandom is exported as SystemFunction036 and has no import library.
  HMODULE lib = LoadLibraryW(L"ADVAPI32.DLL");
  if (!lib) return false;
  using GenRandom = BOOLEAN(WINAPI*)(PVOID, ULONG);
  auto fn = reinterpret_cast<GenRandom>(GetProcAddress(lib, "SystemFunction036"));
  bool ok = fn && fn(buf, static_cast<ULONG>(len));
  FreeLibrary(lib);
  return ok;
#else
  size_t got = 0;
  while (got < len) {
    ssize_t n = getrandom(buf + got, len - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
#endif
}

}  // namespace tb
