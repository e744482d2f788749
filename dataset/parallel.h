// Work spread over all cores, with progress shown from the calling thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

#include "cli/progress_bar.h"

namespace tb::dataset {

// Worker threads for `threads` (0: one per core).
unsigned WorkerCount(unsigned threads);

// Runs fn(i) for every i in [0, count) on `threads` threads; items are
// handed out in ascending order. The calling thread draws `bar` (when not
// null) while it waits.
void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& fn,
                 cli::ProgressBar* bar = nullptr);

// Runs work() on another thread while the calling thread shows the value of
// `done` on `bar` (when not null).
void RunWithProgress(const std::function<void()>& work, const std::atomic<size_t>& done,
                     cli::ProgressBar* bar);

}  // namespace tb::dataset
