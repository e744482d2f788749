#include "ui/suspicion_scan.h"

#include <utility>

#include "data/thread_priority.h"
#include "imaging/suspicion.h"

namespace tb::ui {

namespace {

// While the workers are busy, the GUI thread hears of their verdicts at
// most this often: each time it brings the overview's order up to date.
constexpr auto kTellEvery = std::chrono::milliseconds(100);

}  // namespace

SuspicionScan::SuspicionScan(Source source, unsigned threads, std::function<void()> ready)
    : source_(std::move(source)), ready_(std::move(ready)), wanted_(kTileCount) {
  const unsigned n = WorkerCount(threads);
  for (unsigned i = 0; i < n; ++i) workers_.Start([this] { Work(); });
}

SuspicionScan::~SuspicionScan() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  workers_.JoinAll();
}

void SuspicionScan::Ask(const std::vector<std::pair<uint32_t, TileRecord>>& tiles, bool first) {
  if (tiles.empty()) return;
  {
    std::lock_guard lock(mutex_);
    std::vector<uint32_t> added;
    for (const auto& [tile, record] : tiles) {
      if (tile >= kTileCount) continue;
      if (!wanted_[tile]) added.push_back(tile);
      wanted_[tile] = record;
    }
    if (first)
      queue_.insert(queue_.begin(), added.begin(), added.end());
    else
      queue_.insert(queue_.end(), added.begin(), added.end());
  }
  work_.notify_all();
}

std::vector<SuspicionScan::Verdict> SuspicionScan::Take() {
  std::lock_guard lock(mutex_);
  told_ = false;
  return std::exchange(verdicts_, {});
}

void SuspicionScan::WaitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && inHand_ == 0; });
}

bool SuspicionScan::ReadyDue(std::chrono::steady_clock::time_point now) {
  if (told_ || verdicts_.empty()) return false;
  const bool idle = queue_.empty() && inHand_ == 0;
  if (!idle && now - lastTold_ < kTellEvery) return false;
  told_ = true;
  lastTold_ = now;
  return true;
}

void SuspicionScan::Work() {
  // The window, and the display it draws on, come first.
  LowerThisThreadsPriority();
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Verdict v;
    v.tile = queue_.front();
    queue_.pop_front();
    v.record = *wanted_[v.tile];
    wanted_[v.tile].reset();
    ++inHand_;
    lock.unlock();

    if (auto image = source_.target(v.tile))
      v.suspicion = SuspicionOf(ResolveTileLayers(*source_.nearest, v.tile, v.record),
                                source_.assets, image.value().view());

    lock.lock();
    --inHand_;
    verdicts_.push_back(v);
    const bool tell = ReadyDue(std::chrono::steady_clock::now());
    const bool idle = queue_.empty() && inHand_ == 0;
    if (tell) {
      // Told without the lock: the GUI thread may take the verdicts at once.
      lock.unlock();
      ready_();
      lock.lock();
    }
    if (idle) idle_.notify_all();
  }
}

}  // namespace tb::ui
