/*
 * Runs each job on its own std::thread, kept in a vector until JoinAll or the destructor waits for
 * it.
 */
#include <algorithm>
#include <thread>
#include <vector>

#include "data/worker_threads.h"

namespace tb {

unsigned WorkerCount(unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  return std::min(threads, 256u);
}

struct WorkerThreads::Threads {
  std::vector<std::thread> running;
};

WorkerThreads::WorkerThreads() : threads_(std::make_unique<Threads>()) {}

WorkerThreads::~WorkerThreads() {
  // Destroying a std::thread that is still joinable ends the program.
  JoinAll();
}

void WorkerThreads::Start(std::function<void()> job) {
  threads_->running.emplace_back(std::move(job));
}

void WorkerThreads::JoinAll() {
  for (auto& t : threads_->running) t.join();
  // A thread cannot be joined twice; emptying the vector lets JoinAll be called again.
  threads_->running.clear();
}

}  // namespace tb
