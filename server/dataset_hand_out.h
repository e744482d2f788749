// The dataset a server hands out under /dataset (server/dataset_share.h),
// kept apart from the record exchange, which never waits for it. The share
// is prepared as the server opens; when it cannot be (no room for the
// archive, a cache folder that cannot be written, an unreadable dataset)
// the server serves all the same, /dataset answers 503, and the share is
// tried again on a thread of its own, never on one that serves clients:
// soon after a request asks for it, but at most once per `retry`, so that a
// flood of requests cannot keep it making archives; and without requests
// once per `idleRetry`.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "server/dataset_share.h"

namespace tb::server {

class DatasetHandOut {
 public:
  struct Settings {
    std::filesystem::path datasetDir;
    std::filesystem::path cacheDir;
    int side = 0;
    std::chrono::milliseconds retry{10'000};
    std::chrono::milliseconds idleRetry{300'000};
    DatasetShare::Log log;
  };

  // Prepares the share on the calling thread; on failure logs why and
  // starts the thread that tries again.
  explicit DatasetHandOut(Settings settings);
  ~DatasetHandOut();  // gives up a try in progress
  DatasetHandOut(const DatasetHandOut&) = delete;
  DatasetHandOut& operator=(const DatasetHandOut&) = delete;

  // The share; null while it cannot be made, and then another try is asked
  // for. Never waits for a try.
  std::shared_ptr<const DatasetShare> Current();

 private:
  using Clock = std::chrono::steady_clock;
  // One try; logs what failed. Called without the lock.
  std::shared_ptr<const DatasetShare> Try();
  void Run();

  const Settings settings_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::shared_ptr<const DatasetShare> share_;
  bool asked_ = false;
  Clock::time_point lastTry_;  // when the last try ended
  std::thread thread_;
};

}  // namespace tb::server
