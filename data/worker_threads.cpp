/*
 * Settles a thread count from 1 to 256; hardware_concurrency may return 0, hence the max.
 */
#include "data/worker_threads.h"

#include <algorithm>
#include <thread>

namespace tb {

unsigned WorkerCount(unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  return std::min(threads, 256u);
}

}  // namespace tb
