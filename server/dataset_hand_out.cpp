/*
 * Makes the share on the constructing thread and, only when that fails, runs a loop on a second
 * thread until a share exists or the object is destroyed. Current() and Run() meet in share_ and
 * asked_ under mutex_, with wake_ to cut the loop's wait short. Once set, share_ is never
 * replaced.
 */
#include "server/dataset_hand_out.h"

#include <string>
#include <utility>

namespace tb::server {

namespace {

std::string Duration(std::chrono::milliseconds d) {
  return d.count() % 1000 == 0 ? std::to_string(d.count() / 1000) + " s"
                               : std::to_string(d.count()) + " ms";
}

}  // namespace

DatasetHandOut::DatasetHandOut(Settings settings) : settings_(std::move(settings)) {
  share_ = Try();
  lastTry_ = Clock::now();
  if (!share_) thread_ = std::thread([this] { Run(); });
}

DatasetHandOut::~DatasetHandOut() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that Run() cannot check it, miss the notify and then sleep on; a try
    // under way sees it through the pointer given to Prepare.
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::shared_ptr<const DatasetShare> DatasetHandOut::Current() {
  std::lock_guard lock(mutex_);
  if (!share_ && !asked_) {
    asked_ = true;
    wake_.notify_all();
  }
  return share_;
}

std::shared_ptr<const DatasetShare> DatasetHandOut::Try() {
  auto made = DatasetShare::Prepare(settings_.datasetDir, settings_.cacheDir, settings_.side,
                                    settings_.log, &stop_);
  if (made) return std::move(made).value();
  if (!stop_)
    settings_.log("dataset: not handed out: " + to_string(made.failure()) +
                  "; /dataset answers 503, tried again when asked (at most every " +
                  Duration(settings_.retry) + ") and every " + Duration(settings_.idleRetry));
  return nullptr;
}

void DatasetHandOut::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_ && !share_) {
    // Counted from the end of the last try: tries never follow each other
    // back to back, however long one takes.
    const Clock::time_point due = lastTry_ + (asked_ ? settings_.retry : settings_.idleRetry);
    // With retry 10 s and idleRetry 300 s, an ask 4 s after a failed try moves the next from 300 s
    // to 10 s.
    if (Clock::now() < due) {
      wake_.wait_until(lock, due);  // an ask may bring the try nearer
      continue;
    }
    // Cleared before the try, so an ask made during it counts towards the next one.
    asked_ = false;
    lock.unlock();
    auto share = Try();
    lock.lock();
    lastTry_ = Clock::now();
    share_ = std::move(share);
  }
}

}  // namespace tb::server
