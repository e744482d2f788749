// The search of many tiles on a pool of worker threads: the one loop behind
// `tilebreaker-cli solve` and the window's search of the whole set. Each
// tile is searched once, with SolveTile, from the record it had when the
// run began; what becomes of a result is the caller's decision. So the same
// tiles, starts, effort and seed give the same results whatever the number
// of threads and whoever runs them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "data/progress.h"
#include "data/record_table.h"
#include "data/result.h"
#include "imaging/image_view.h"
#include "solver/kept_parts.h"
#include "solver/solver.h"

namespace tb::solver {

inline constexpr const char* kSolveStage = "solve";

// One tile, finished.
struct TileOutcome {
  uint32_t tile = 0;
  TileRecord start;                   // the record the search began from
  SolveResult result;                 // the search's answer (unset when unreadable)
  std::optional<Failure> unreadable;  // the tile's image could not be loaded
};

// A tile's target image at the assets' common size; called on the workers,
// so it must be safe to call from several threads at once.
using TargetLoader = std::function<Result<RgbImage>(uint32_t tile)>;

struct RunOptions {
  uint32_t effort = kDefaultEffort;
  uint64_t seed = 0;
  // What each search keeps of the record it starts from (KeptFrom).
  Keep keep = Keep::Nothing;
  unsigned threads = 0;  // worker threads; 0: one per core
  // Workers at a lower priority than the caller's other threads, so that a
  // window stays quick to answer while they use every core.
  bool background = false;
  // Set by another thread (or a signal handler): `stop` hands out no new
  // tile and lets the searches in hand finish; `cancel` also cuts them short
  // (each still returns the best it has found).
  const std::atomic<bool>* stop = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  // Tiles done (searched or unreadable) of all, as step kSolveStage: on the
  // calling thread every `reportEvery` while the run lasts, and once at its
  // end. The caller may do other periodic work of its own in it.
  ProgressCallback progress;
  std::chrono::milliseconds reportEvery{100};
  // Each finished tile, on the worker that finished it; never two at once.
  std::function<void(const TileOutcome&)> finished;
};

// Searches tiles[i] from starts[tiles[i]] (copied when the run begins, so
// the caller may change its table meanwhile) and returns when every tile is
// done or the run was stopped; the number of tiles done.
size_t SolveTiles(const NearestTable& nearest, const AssetViews& assets, const TargetLoader& target,
                  std::span<const uint32_t> tiles, const RecordTable& starts,
                  const RunOptions& options);

}  // namespace tb::solver
