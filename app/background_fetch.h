// The first start's fetch, run on a thread of its own while the progress
// dialog shows how it goes: the dialog asks for the line to show, asks the
// fetch to stop, and takes its outcome once it has ended. Free of the GUI
// library, so that its tests need no display.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "app/first_start.h"
#include "data/result.h"
#include "dataset/fetch_dataset.h"

namespace tb::app {

class BackgroundFetch {
 public:
  using FetchFunction = std::function<Result<dataset::FetchReport>(const dataset::FetchOptions&)>;

  // Starts the fetch at once. Its progress and cancel are this object's
  // own; `fetch` stands in for dataset::FetchDataset (tests).
  explicit BackgroundFetch(dataset::FetchOptions options,
                           FetchFunction fetch = dataset::FetchDataset);
  // Stops the fetch and waits for it.
  ~BackgroundFetch();
  BackgroundFetch(const BackgroundFetch&) = delete;
  BackgroundFetch& operator=(const BackgroundFetch&) = delete;

  // What the fetch is doing now, as the progress dialog shows it.
  ProgressLine Line() const;
  // Asks the fetch to stop; it ends (Cancelled) at its next wait, step or
  // block of tiles being ranked.
  void Stop() { cancel_ = true; }
  bool Stopping() const { return cancel_.load(); }
  bool Ended() const { return ended_.load(); }
  // Waits for the fetch to end; its outcome.
  Result<dataset::FetchReport> Outcome();

 private:
  using Clock = std::chrono::steady_clock;

  dataset::FetchOptions options_;
  std::atomic<bool> cancel_{false}, ended_{false};
  mutable std::mutex mutex_;
  dataset::FetchProgress latest_;
  Clock::time_point stepStart_ = Clock::now();
  std::optional<Result<dataset::FetchReport>> outcome_;
  std::thread worker_;  // last: starts once the rest is in place
};

}  // namespace tb::app
