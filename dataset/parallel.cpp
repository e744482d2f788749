/*
 * Moves the work to a helper thread, so that the calling thread can wake about every 50 ms and
 * make the progress calls itself. ParallelFor starts its pool inside that helper and shares two
 * counters with it: one hands out items, the other counts those finished.
 */
#include "dataset/parallel.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tb::dataset {

void RunWithProgress(const std::function<void()>& work, const std::atomic<size_t>& done,
                     size_t total, const ProgressCallback& progress, std::string_view stage) {
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  WorkerThreads worker;
  worker.Start([&] {
    work();
    std::lock_guard lock(m);
    finished = true;
    cv.notify_one();
  });
  auto report = [&] {
    if (progress) progress({stage, done.load(), total});
  };
  {
    std::unique_lock lock(m);
    while (!cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return finished; })) report();
  }
  worker.JoinAll();
  // Comes after the join, so the last report carries the final count.
  report();
}

void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& fn,
                 const ProgressCallback& progress, std::string_view stage) {
  std::atomic<size_t> next{0}, done{0};
  auto loop = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      fn(i);
      done.fetch_add(1);
    }
  };
  RunWithProgress(
      [&] {
        WorkerThreads pool;
        // Starts at 1 because the helper thread runs the loop too: 4 workers mean 3 started here.
        for (unsigned t = 1; t < WorkerCount(threads); ++t) pool.Start(loop);
        loop();
        pool.JoinAll();
      },
      done, count, progress, stage);
}

}  // namespace tb::dataset
