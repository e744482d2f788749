// The window's one-tile search on the 64 px demo data: what preparing the
// images costs (the window prepares them for each search; the command line
// tool once per run) and a whole search of one tile from an empty record,
// on exact and on noisy tiles. The quality and the per-tile figures of a
// long run are bench/solve_quality.sh.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "dataset/demo_dataset.h"
#include "imaging/dataset.h"
#include "solver/fast_evaluator.h"
#include "solver/prepared_assets.h"
#include "solver/solver.h"

namespace {

namespace fs = std::filesystem;

// A generated dataset, removed when the program ends (its tiles are read
// from disk as they are searched).
struct DemoSet {
  fs::path dir;
  std::unique_ptr<tb::Dataset> data;
  ~DemoSet() {
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
  }
};

// One demo dataset per noise level, generated on first use.
const tb::Dataset& Demo(int noise) {
  static DemoSet sets[2];
  DemoSet& set = sets[noise ? 1 : 0];
  if (!set.data) {
    const fs::path dir =
        fs::temp_directory_path() /
        ("tb-solve-bench-" + std::to_string(::getpid()) + "-" + std::to_string(noise));
    tb::dataset::DemoOptions o;
    o.side = 64;
    o.seed = 1;
    o.noise = noise;
    set.dir = dir;
    if (!tb::dataset::GenerateDemoDataset(dir, o)) std::abort();
    auto loaded = tb::LoadDataset(dir);
    if (!loaded) std::abort();
    set.data = std::move(loaded.value());
  }
  return *set.data;
}

void BM_PrepareAssets(benchmark::State& state) {
  const tb::Dataset& d = Demo(0);
  for (auto _ : state) benchmark::DoNotOptimize(tb::solver::PrepareAssets(d.views, 64));
}
BENCHMARK(BM_PrepareAssets)->Unit(benchmark::kMillisecond);

// The search's inner measure: the distances of a 64 px tile's 256 blocks,
// or of a run of a few (a try recomputes runs of up to 8 blocks).
void BM_BlockDistances(benchmark::State& state) {
  const size_t blocks = size_t(state.range(0));
  std::vector<uint8_t> a(3 * tb::solver::kBlockPixels * blocks), b(a.size());
  uint32_t seed = 1;
  for (size_t i = 0; i < a.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    a[i] = uint8_t(seed >> 24);
    b[i] = uint8_t(seed >> 16);
  }
  std::vector<uint32_t> sums(blocks);
  for (auto _ : state) {
    tb::solver::BlockDistances(a.data(), b.data(), blocks, sums.data());
    benchmark::DoNotOptimize(sums.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations() * blocks));
}
BENCHMARK(BM_BlockDistances)->Arg(256)->Arg(7);

// One tile as the window searches it: images prepared, then searched.
void BM_WindowSearch(benchmark::State& state) {
  const tb::Dataset& d = Demo(int(state.range(0)));
  uint32_t tile = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tile = (tile + 997) % tb::kTileCount;
    auto target = d.target(tile);
    state.ResumeTiming();
    if (!target) {
      state.SkipWithError("a tile could not be read");
      break;
    }
    benchmark::DoNotOptimize(
        tb::solver::SolveTile(d.nearest, d.views, target.value().view(), tile, tb::kEmptyRecord));
  }
}
// noise
BENCHMARK(BM_WindowSearch)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
