// The search of many tiles: every tile's answer is SolveTile's from its
// start record whatever the number of threads, each tile comes back once,
// an unreadable tile is reported as such, and a stop lets only the tiles in
// hand finish, and background workers yield to the caller's threads.
#include "solver/solve_run.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <thread>

#include "solver_fixture.h"

namespace tb::testing {
namespace {

using solver::RunOptions;
using solver::TileOutcome;

// Tile 21 has no image in the fixture.
const std::vector<uint32_t> kTiles = {0, 1, 3, 5, 9, 21};

RecordTable Starts() {
  RecordTable starts;
  FillEmpty(starts);
  starts[1] = SharedKnownTruth().truth[1];  // exact already
  starts[5].ranks = {3, 1, 4, 1};           // a start with a breakdown
  starts[5].setLayerCountIndex(1);
  starts[5].score = 123456;
  return starts;
}

std::map<uint32_t, TileOutcome> RunTiles(unsigned threads, RunOptions o = {}) {
  const Dataset& d = *SharedKnownTruth().data;
  std::map<uint32_t, TileOutcome> outcomes;
  std::mutex m;
  o.effort = 5;
  o.seed = 3;
  o.threads = threads;
  auto finished = o.finished;
  o.finished = [&](const TileOutcome& out) {
    std::lock_guard lock(m);
    EXPECT_TRUE(outcomes.emplace(out.tile, out).second) << "tile " << out.tile << " twice";
    if (finished) finished(out);
  };
  solver::SolveTiles(
      d.nearest, d.views, [&](uint32_t t) { return d.target(t); }, kTiles, Starts(), o);
  return outcomes;
}

TEST(SolveTiles, EveryTileGetsSolveTilesAnswerWhateverTheThreads) {
  const Dataset& d = *SharedKnownTruth().data;
  const RecordTable starts = Starts();
  std::vector<ProgressReport> reports;
  RunOptions o;
  const auto caller = std::this_thread::get_id();
  o.progress = [&](const ProgressReport& p) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    EXPECT_EQ(p.stage, solver::kSolveStage);
    reports.push_back(p);
  };
  const auto one = RunTiles(1, o);
  const auto three = RunTiles(3);
  ASSERT_EQ(one.size(), kTiles.size());
  ASSERT_EQ(three.size(), kTiles.size());
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().done, kTiles.size());
  EXPECT_EQ(reports.back().total, kTiles.size());
  for (uint32_t t : kTiles) {
    SCOPED_TRACE("tile " + std::to_string(t));
    const TileOutcome& a = one.at(t);
    EXPECT_EQ(a.start, starts[t]);
    EXPECT_EQ(three.at(t).result.record, a.result.record);
    if (t == 21) {
      EXPECT_TRUE(a.unreadable);
      continue;
    }
    ASSERT_FALSE(a.unreadable);
    solver::SolveOptions so;
    so.effort = 5;
    so.seed = 3;
    const auto target = d.target(t);
    EXPECT_EQ(
        a.result.record,
        solver::SolveTile(d.nearest, d.views, target.value().view(), t, starts[t], so).record);
  }
}

TEST(SolveTiles, AStopLetsTheTilesInHandFinishAndTakesNoNewOne) {
  std::atomic<bool> stop{false};
  RunOptions o;
  o.stop = &stop;
  o.finished = [&](const TileOutcome&) { stop = true; };
  const auto outcomes = RunTiles(2, o);
  // The first tile done stops the run; the other worker's tile in hand
  // still comes back.
  EXPECT_GE(outcomes.size(), 1u);
  EXPECT_LE(outcomes.size(), 2u);
}

// The window's run: its workers' nice value is above the caller's.
TEST(SolveTiles, BackgroundWorkersRunBelowTheCallersPriority) {
  auto niceOfThisThread = [] {
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
  };
  if (niceOfThisThread() >= 19) GTEST_SKIP() << "already at the lowest priority";
  for (const bool background : {false, true}) {
    RunOptions o;
    o.background = background;
    std::vector<int> seen;
    o.finished = [&](const TileOutcome&) { seen.push_back(niceOfThisThread()); };
    RunTiles(2, o);
    ASSERT_FALSE(seen.empty());
    for (int n : seen) EXPECT_EQ(n > niceOfThisThread(), background) << n;
  }
}

}  // namespace
}  // namespace tb::testing
