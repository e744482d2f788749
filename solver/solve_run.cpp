/*
 * Shares out tiles to worker threads through one atomic counter, while the calling thread sleeps
 * and reports progress. Each worker loads and searches its tile without the lock, then takes it to
 * hand over the outcome and count the tile. The mutex guards done and running, and also keeps the
 * finished callbacks apart.
 */
#include "solver/solve_run.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "data/thread_priority.h"
#include "data/worker_threads.h"
#include "solver/prepared_assets.h"

namespace tb::solver {

size_t SolveTiles(const NearestTable& nearest, const AssetViews& assets, const TargetLoader& target,
                  std::span<const uint32_t> tiles, const RecordTable& starts, const RunOptions& o) {
  // A tile listed twice is searched twice, both times from this same copy.
  std::vector<TileRecord> start(tiles.size());
  for (size_t i = 0; i < tiles.size(); ++i) start[i] = starts[tiles[i]];

  // The images do not change during the run: their prepared form is made
  // once and shared by every search.
  PreparedCache prepared;
  SolveOptions options;
  options.effort = o.effort;
  options.seed = o.seed;
  options.cancel = o.cancel;
  options.prepared = &prepared;

  const unsigned workers = WorkerCount(o.threads);
  std::mutex mutex;
  std::condition_variable ended;
  std::atomic<size_t> next{0};
  size_t done = 0;
  unsigned running = workers;
  auto stopped = [&] { return o.stop && o.stop->load(); };

  auto work = [&] {
    if (o.background) LowerThisThreadsPriority();
    // The stop test comes before an index is taken, so every index taken is also finished and
    // counted.
    for (size_t i; !stopped() && (i = next.fetch_add(1)) < tiles.size();) {
      TileOutcome out;
      out.tile = tiles[i];
      out.start = start[i];
      auto image = target(out.tile);
      if (image) {
        SolveOptions tileOptions = options;
        tileOptions.constraints = KeptFrom(out.start, o.keep);
        out.result =
            SolveTile(nearest, assets, image.value().view(), out.tile, out.start, tileOptions);
      } else {
        out.unreadable = image.failure();
      }
      // Held during the callback too, so a slow one delays the other workers as they hand in
      // theirs.
      std::lock_guard lock(mutex);
      if (o.finished) o.finished(out);
      ++done;
    }
    std::lock_guard lock(mutex);
    --running;
    ended.notify_one();
  };

  WorkerThreads pool;
  for (unsigned t = 0; t < workers; ++t) pool.Start(work);
  auto report = [&](size_t n) {
    if (o.progress) o.progress({kSolveStage, n, tiles.size()});
  };
  {
    std::unique_lock lock(mutex);
    // False means the interval passed with workers still running, which is when progress is due.
    while (!ended.wait_for(lock, o.reportEvery, [&] { return running == 0; })) {
      const size_t n = done;
      // Reported without the lock, so that the caller's own work here never
      // holds up the workers.
      lock.unlock();
      report(n);
      lock.lock();
    }
  }
  // The last worker may still be leaving its lock when running reaches 0. Joining keeps the mutex
  // and condition alive until then, and lets done be read without the lock.
  pool.JoinAll();
  report(done);
  return done;
}

}  // namespace tb::solver
