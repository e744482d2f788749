// Work spread over all cores, with its progress reported from the calling
// thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string_view>

#include "data/progress.h"
#include "data/worker_threads.h"

namespace tb::dataset {

// Runs fn(i) for every i in [0, count) on `threads` threads (0: one per
// core); items are handed out in ascending order. While it waits, the
// calling thread reports the items done to `progress` as step `stage`.
void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& fn,
                 const ProgressCallback& progress = {}, std::string_view stage = {});

// Runs work() on another thread while the calling thread reports the value
// of `done` (out of `total`) to `progress` as step `stage`.
void RunWithProgress(const std::function<void()>& work, const std::atomic<size_t>& done,
                     size_t total, const ProgressCallback& progress, std::string_view stage);

}  // namespace tb::dataset
