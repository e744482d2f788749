// The window's measure of how likely each tile's breakdown is wrong
// (imaging/suspicion.h), made in the background: a pool of workers, below
// the window's priority, that measure the records they are asked about,
// one tile at a time, each reading its tile's image itself. The verdicts
// wait until the GUI thread takes them; `ready` tells it when (on a
// worker, so it must only hand the news on, e.g. wxEvtHandler::CallAfter):
// once for a batch of verdicts, at most about ten times a second while
// the workers are busy, and always when they have run out of work.
// No wx here.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "data/nearest_table.h"
#include "data/record_table.h"
#include "data/result.h"
#include "data/worker_threads.h"
#include "imaging/image_view.h"
#include "imaging/tile_composite.h"

namespace tb::ui {

class SuspicionScan {
 public:
  struct Source {
    const NearestTable* nearest = nullptr;  // outlives the scan
    AssetViews assets;                      // images that outlive the scan
    // The tile's image; called on the workers, several at once.
    std::function<Result<RgbImage>(uint32_t)> target;
  };
  struct Verdict {
    uint32_t tile = 0;
    TileRecord record;                // the record measured
    std::optional<double> suspicion;  // none: an image could not be read
  };

  // Starts `threads` workers (0: one per core).
  SuspicionScan(Source source, unsigned threads, std::function<void()> ready);
  // The workers finish the tile in hand and stop; waits for them.
  ~SuspicionScan();
  SuspicionScan(const SuspicionScan&) = delete;
  SuspicionScan& operator=(const SuspicionScan&) = delete;

  // Measures `record` for each tile. A tile asked about again before a
  // worker takes it is measured once, for the latest record. `first`: the
  // tiles go ahead of those waiting (a record just changed is measured
  // before a backlog).
  void Ask(const std::vector<std::pair<uint32_t, TileRecord>>& tiles, bool first = false);
  // The verdicts made since the last call.
  std::vector<Verdict> Take();
  // Waits until no tile is waiting or in hand (for tests and benchmarks).
  void WaitIdle();

 private:
  void Work();
  // Whether to call `ready` now; under the lock.
  bool ReadyDue(std::chrono::steady_clock::time_point now);

  const Source source_;
  const std::function<void()> ready_;

  std::mutex mutex_;
  std::condition_variable work_;  // a tile to take, or the end
  std::condition_variable idle_;  // nothing waiting or in hand
  std::deque<uint32_t> queue_;
  // The record to measure of each queued tile.
  std::vector<std::optional<TileRecord>> wanted_;
  std::vector<Verdict> verdicts_;
  size_t inHand_ = 0;
  bool told_ = false;  // `ready` called and the verdicts not yet taken
  std::chrono::steady_clock::time_point lastTold_{};
  bool stopping_ = false;

  // Last: the workers go first.
  WorkerThreads workers_;
};

}  // namespace tb::ui
