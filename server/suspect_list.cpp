#include "server/suspect_list.h"

#include <algorithm>
#include <chrono>

#include "data/thread_priority.h"
#include "imaging/suspicion.h"

namespace tb::server {

namespace {

// Tiles measured between two looks at the queue (and at the end).
constexpr size_t kBatch = 64;
// While many tiles wait (at start, or after an upload of many bests), a new
// list is made at most this often; always once nothing waits.
constexpr auto kPublishEvery = std::chrono::milliseconds(500);

}  // namespace

SuspectList::SuspectList(std::shared_ptr<const ScoreVerifier> verifier, const RecordTable& served)
    : verifier_(std::move(verifier)), wanted_(kTileCount), measures_(kTileCount) {
  for (uint32_t t = 0; t < kTileCount; ++t) {
    if (served[t].score == EmptyScore) continue;
    wanted_[t] = served[t];
    queue_.push_back(t);
  }
  auto first = std::make_shared<SuspectSnapshot>();
  first->waiting = uint32_t(queue_.size());
  current_ = std::move(first);
  unpublished_ = !queue_.empty();
  thread_ = std::thread([this] { Run(); });
}

SuspectList::~SuspectList() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SuspectList::Changed(std::span<const UploadEntry> uploads) {
  bool any = false;
  {
    std::lock_guard lock(mutex_);
    for (const UploadEntry& u : uploads)
      for (const BestChange& c : u.changes) {
        if (c.tile >= kTileCount) continue;
        if (!wanted_[c.tile]) queue_.push_back(c.tile);
        wanted_[c.tile] = c.record;
        any = true;
      }
    if (any) unpublished_ = true;
  }
  if (any) wake_.notify_all();
}

std::shared_ptr<const SuspectSnapshot> SuspectList::Current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void SuspectList::WaitSettled() const {
  std::unique_lock lock(mutex_);
  settled_.wait(lock,
                [this] { return stopping_ || (queue_.empty() && inHand_ == 0 && !unpublished_); });
}

void SuspectList::Run() {
  // Uploads being verified and requests being answered come first.
  LowerThisThreadsPriority();
  auto lastPublished = std::chrono::steady_clock::now() - kPublishEvery;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::vector<std::pair<uint32_t, TileRecord>> batch;
    while (!queue_.empty() && batch.size() < kBatch) {
      const uint32_t t = queue_.front();
      queue_.pop_front();
      batch.emplace_back(t, *wanted_[t]);
      wanted_[t].reset();
    }
    inHand_ = batch.size();
    lock.unlock();
    for (const auto& [tile, record] : batch)
      measures_[tile] =
          record.score == EmptyScore ? std::nullopt : verifier_->Suspicion(tile, record);
    lock.lock();
    inHand_ = 0;
    const auto now = std::chrono::steady_clock::now();
    if (!queue_.empty() && now - lastPublished < kPublishEvery) continue;
    lastPublished = now;
    const uint32_t waiting = uint32_t(queue_.size());
    lock.unlock();
    Publish(waiting);
    lock.lock();
    if (queue_.empty()) {
      unpublished_ = false;
      settled_.notify_all();
    }
  }
}

void SuspectList::Publish(uint32_t waiting) {
  auto snap = std::make_shared<SuspectSnapshot>();
  snap->version = ++version_;
  snap->waiting = waiting;
  for (uint32_t t = 0; t < kTileCount; ++t) {
    if (!measures_[t]) continue;
    ++snap->judged;
    if (NeedsPerson(*measures_[t])) snap->needPerson.push_back({t, *measures_[t]});
  }
  std::stable_sort(snap->needPerson.begin(), snap->needPerson.end(),
                   [](const Suspect& a, const Suspect& b) { return a.suspicion > b.suspicion; });
  std::lock_guard lock(mutex_);
  current_ = std::move(snap);
}

}  // namespace tb::server
