// A build without threads: each job runs where it is started.
#include "data/worker_threads.h"

namespace tb {

unsigned WorkerCount(unsigned) {
  return 1;
}

struct WorkerThreads::Threads {};

WorkerThreads::WorkerThreads() = default;

WorkerThreads::~WorkerThreads() = default;

void WorkerThreads::Start(std::function<void()> job) {
  job();
}

void WorkerThreads::JoinAll() {}

}  // namespace tb
