#include "server/sigpipe_guard.h"

#include <pthread.h>

#include <csignal>
#include <ctime>

namespace tb::server {

namespace {

sigset_t SigpipeSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

}  // namespace

void BlockSigpipeInThisThread() {
  const sigset_t set = SigpipeSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void TakePendingSigpipe() {
  const sigset_t set = SigpipeSet();
  // No wait: it is taken when it is there. Being a standard signal, it is
  // pending once at most.
  const timespec now{};
  sigtimedwait(&set, nullptr, &now);
}

}  // namespace tb::server
