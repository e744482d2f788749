// Preloaded into the server to make its data folder look full (or
// read-only) on demand: while the file named by TB_FAULT_TRIGGER exists,
// every write to a file whose path contains TB_FAULT_MATCH fails with the
// errno in TB_FAULT_ERRNO (ENOSPC when unset). Everything else passes
// through.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>

namespace {

bool ShouldFail(int fd) {
  const char* trigger = getenv("TB_FAULT_TRIGGER");
  const char* match = getenv("TB_FAULT_MATCH");
  if (!trigger || !match || access(trigger, F_OK) != 0) return false;
  char link[64], path[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return strstr(path, match) != nullptr;
}

int FaultErrno() {
  const char* e = getenv("TB_FAULT_ERRNO");
  return e ? atoi(e) : ENOSPC;
}

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t count) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  if (ShouldFail(fd)) {
    errno = FaultErrno();
    return -1;
  }
  return real(fd, buf, count);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (ShouldFail(fd)) {
    errno = FaultErrno();
    return -1;
  }
  return real(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t offset) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  if (ShouldFail(fd)) {
    errno = FaultErrno();
    return -1;
  }
  return real(fd, buf, count, offset);
}

}  // extern "C"
