/*
 * Spreads indexed work over several threads while the calling thread redraws the progress bar
 * every 50 ms. The work loops draw indexes from one shared counter and count completions in
 * another, which RunWithProgress polls.
 */
#include "cli/dataset/parallel.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace tb::cli {

unsigned WorkerCount(unsigned threads) {
  // hardware_concurrency() may return 0 when the count is unknown, hence the floor of 1. A request
  // for 1000 becomes 256.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  return std::min(threads, 256u);
}

void RunWithProgress(const std::function<void()>& work, const std::atomic<size_t>& done,
                     ProgressBar* bar) {
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    work();
    finished.store(true);
  });
  while (!finished.load()) {
    if (bar) bar->update(done.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  worker.join();
  if (bar) bar->update(done.load());
}

void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& fn,
                 ProgressBar* bar) {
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
        // Starts at 1 because the thread running this lambda is itself a worker.
        for (unsigned t = 1; t < WorkerCount(threads); ++t) pool.emplace_back(loop);
        loop();
        for (auto& t : pool) t.join();
      },
      done, bar);
}

}  // namespace tb::cli
