#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "data/thread_priority.h"

namespace tb {

namespace {

// Nice steps above the thread's own: five leave it about a third of the
// weight of a normal thread, enough for the window to come first and still
// a fair share beside other background work.
constexpr int kBackgroundNice = 5;

}  // namespace

// On Linux a thread has a nice value of its own, addressed by its id.
bool LowerThisThreadsPriority() {
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, tid);
  if (now == -1 && errno != 0) return false;
  return ::setpriority(PRIO_PROCESS, tid, now + kBackgroundNice) == 0;
}

}  // namespace tb
