// The window's background search without a window: one worker at a time,
// its news on the worker, cancel, and collect.
#include "ui/tile_search.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using tb::solver::SolveResult;
using tb::ui::TileSearch;

TEST(TileSearch, OneSearchAtATimeUntilCollected) {
  TileSearch s;
  EXPECT_FALSE(s.Busy());
  EXPECT_FALSE(s.Collect());
  std::atomic<bool> notified{false};
  ASSERT_TRUE(s.Start(
      [](const std::atomic<bool>&) {
        SolveResult r;
        r.record.score = 7;
        r.improved = true;
        return r;
      },
      [&] { notified = true; }));
  EXPECT_TRUE(s.Busy());
  // The first search has not been collected, so this Start must be refused whether or not its
  // worker has already ended.
  EXPECT_FALSE(s.Start([](const std::atomic<bool>&) { return SolveResult{}; }, {}));
  while (!notified) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The flag is set by the worker's callback, so Finished must already hold by the time the
  // callback runs.
  EXPECT_TRUE(s.Finished());
  EXPECT_TRUE(s.Busy());  // until collected
  auto r = s.Collect();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->record.score, 7u);
  EXPECT_FALSE(s.Busy());
  EXPECT_FALSE(s.CancelRequested());
}

TEST(TileSearch, CancelReachesTheWorkAndTheDestructorWaits) {
  // Declared outside the block because the worker writes to it until the destructor of s has
  // waited for it.
  std::atomic<bool> stopped{false};
  {
    TileSearch s;
    ASSERT_TRUE(s.Start(
        [&](const std::atomic<bool>& cancel) {
          while (!cancel) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          stopped = true;
          SolveResult r;
          r.cancelled = true;
          return r;
        },
        {}));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(s.Finished());
    s.Cancel();
    EXPECT_TRUE(s.CancelRequested());
    // Nothing waits for Finished after Cancel, so Collect itself has to wait for the worker to end
    // before it can return the result.
    auto r = s.Collect();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->cancelled);
    // A new search starts with the flag cleared; the destructor stops it.
    ASSERT_TRUE(s.Start(
        [&](const std::atomic<bool>& cancel) {
          // Clears the value left by the first search, so that the last check proves this second
          // worker ran to its end.
          stopped = false;
          while (!cancel) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          stopped = true;
          return SolveResult{};
        },
        {}));
    // Gives the worker time to enter its loop, so that the destructor meets a running search.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(stopped);
}

}  // namespace
