#include "tests/support/without_memory.h"

#if !defined(_WIN32)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace tb::testing {

bool AddressSpaceCapWorks() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#else
  return true;
#endif
}

int WithoutMemory(const std::function<int()>& body) {
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    if (pages <= 0) ::_exit(100);
    rlim_t cap = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (4u << 20);
    rlimit limit{cap, cap};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(101);
    // The cap counts address space, but the allocator may already hold
    // free memory that the tests before left behind (a freed large image
    // stays in the heap once the allocator has raised its mapping
    // threshold), and a result could come from there without growing
    // anything. So everything the allocator can still hand out is taken,
    // a megabyte at a time, and only the last few megabytes are given
    // back: after that the body has that much room and no more.
    static std::array<void*, 1 << 16> held;
    size_t count = 0;
    while (count < held.size() && (held[count] = std::malloc(size_t(1) << 20)) != nullptr) ++count;
    for (size_t k = 0; k < 4 && count > 0; ++k) std::free(held[--count]);
    ::_exit(body());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tb::testing

#endif  // !_WIN32
