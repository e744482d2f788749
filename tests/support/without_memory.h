// Runs code in a child process that cannot grow its address space by more
// than a few megabytes, to see what it does when an allocation fails.
// POSIX only.
#pragma once

#include <functional>

namespace tb::testing {

// False where the cap has no effect (AddressSanitizer reserves terabytes
// of address space up front).
bool AddressSpaceCapWorks();

// Runs `body` in a child whose address space may grow by 4 MiB at most:
// less than one 2048 x 2048 RGB image. The child's exit status is body's
// result; -1 when it died of a signal, -2 when it could not be run.
int WithoutMemory(const std::function<int()>& body);

}  // namespace tb::testing
