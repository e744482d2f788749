/*
 * Runs one fetch on a worker thread that publishes progress and result under one mutex; the owner
 * polls for the line to show, may raise the cancel flag, and takes the outcome after joining.
 */
#include "app/background_fetch.h"

namespace tb::app {

BackgroundFetch::BackgroundFetch(dataset::FetchOptions options, FetchFunction fetch)
    : options_(std::move(options)) {
  options_.cancel = &cancel_;
  options_.progress = [this](const dataset::FetchProgress& p) {
    std::lock_guard lock(mutex_);
    // Restarts the clock only when the step changes, so Line() gives the time spent in the current
    // step.
    if (p.step != latest_.step) stepStart_ = Clock::now();
    latest_ = p;
  };
  worker_ = std::thread([this, fetch = std::move(fetch)] {
    auto result = fetch(options_);
    std::lock_guard lock(mutex_);
    outcome_.emplace(std::move(result));
    ended_ = true;
  });
}

BackgroundFetch::~BackgroundFetch() {
  Stop();
  if (worker_.joinable()) worker_.join();
}

ProgressLine BackgroundFetch::Line() const {
  std::lock_guard lock(mutex_);
  return DescribeFetchProgress(latest_,
                               std::chrono::duration<double>(Clock::now() - stepStart_).count());
}

Result<dataset::FetchReport> BackgroundFetch::Outcome() {
  if (worker_.joinable()) worker_.join();
  return std::move(*outcome_);
}

}  // namespace tb::app
