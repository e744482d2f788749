#include "dataset/parallel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tb::dataset {

unsigned WorkerCount(unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  return std::min(threads, 256u);
}

void RunWithProgress(const std::function<void()>& work, const std::atomic<size_t>& done,
                     cli::ProgressBar* bar) {
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  std::thread worker([&] {
    work();
    std::lock_guard lock(m);
    finished = true;
    cv.notify_one();
  });
  {
    std::unique_lock lock(m);
    while (!cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return finished; }))
      if (bar) bar->update(done.load());
  }
  worker.join();
  if (bar) bar->update(done.load());
}

void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& fn,
                 cli::ProgressBar* bar) {
  std::atomic<size_t> next{0}, done{0};
  auto loop = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      fn(i);
      done.fetch_add(1);
    }
  };
  RunWithProgress(
      [&] {
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < WorkerCount(threads); ++t) pool.emplace_back(loop);
        loop();
        for (auto& t : pool) t.join();
      },
      done, bar);
}

}  // namespace tb::dataset
