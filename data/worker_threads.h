// The threads of a parallel job, one file per kind of build:
// worker_threads_std.cpp (std::thread) and worker_threads_single.cpp (a
// build without threads, such as WebAssembly without shared memory, where
// every job runs on the calling thread). The work is handed out the same
// way in both, so the results are the same.
#pragma once

#include <functional>
#include <memory>

namespace tb {

// `threads`, or one per core when it is 0; never more than 256. Always 1
// in a build without threads.
unsigned WorkerCount(unsigned threads);

// Jobs started on threads of their own and joined together.
class WorkerThreads {
 public:
  WorkerThreads();
  // Waits for the jobs still running.
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Runs `job` on a new thread; in a build without threads, runs it to its
  // end on the calling thread before returning.
  void Start(std::function<void()> job);
  // Waits until every job started has ended.
  void JoinAll();

 private:
  struct Threads;
  std::unique_ptr<Threads> threads_;
};

}  // namespace tb
