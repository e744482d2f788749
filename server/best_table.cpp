/*
 * Commit queues an upload and blocks on its future; the writer thread takes a batch, filters it
 * against a private copy of the table, stores it, publishes the result and fulfils the promises.
 * The queue and the published pointer have separate mutexes that are never held together, so
 * readers do not wait for a database write.
 */
#include "server/best_table.h"

namespace tb::server {

namespace {
// Uploads written in one transaction at most; bounds the time a batch
// holds the ones behind it.
constexpr size_t kMaxBatch = 256;
}  // namespace

BestTable::BestTable(ContestStore& store, const RecordTable& initial, DurableHook onDurable)
    : store_(store), onDurable_(std::move(onDurable)), working_(initial) {
  // Published before the thread starts, so Current has a table from the outset and working_ is
  // handed over without a lock.
  Publish(working_);
  writer_ = std::thread([this] { WriterLoop(); });
}

BestTable::~BestTable() {
  {
    std::lock_guard lock(queueMutex_);
    // Set under the mutex so the writer cannot miss it between testing its condition and going to
    // sleep.
    stopping_ = true;
  }
  queueCv_.notify_all();
  writer_.join();
}

std::shared_ptr<const PublishedTable> BestTable::Current() const {
  std::lock_guard lock(publishMutex_);
  return published_;
}

void BestTable::Publish(const RecordTable& records) {
  auto next = std::make_shared<PublishedTable>();
  next->records = records;
  next->bytes.resize(kRecordTableBytes);
  // Encoding happens before the lock is taken, so readers wait only for the pointer swap.
  EncodeRecordTable(
      records, std::span<uint8_t, kRecordTableBytes>(reinterpret_cast<uint8_t*>(next->bytes.data()),
                                                     kRecordTableBytes));
  std::lock_guard lock(publishMutex_);
  published_ = std::move(next);
}

Result<CommitOutcome> BestTable::Commit(UploadEntry upload) {
  auto pending = std::make_unique<Pending>();
  pending->upload = std::move(upload);
  // Taken before the move below, after which the writer may own and destroy the entry.
  auto future = pending->done.get_future();
  {
    std::lock_guard lock(queueMutex_);
    if (stopping_) return Failure{Error::DatabaseFailed, "server is stopping"};
    queue_.push_back(std::move(pending));
  }
  queueCv_.notify_one();
  return future.get();
}

void BestTable::WriterLoop() {
  for (;;) {
    std::vector<std::unique_ptr<Pending>> batch;
    {
      std::unique_lock lock(queueMutex_);
      queueCv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Stopping alone does not end the loop: queued uploads are still written, batch by batch.
      if (queue_.empty()) return;  // stopping, nothing left
      while (!queue_.empty() && batch.size() < kMaxBatch) {
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
    }

    // Apply in arrival order to a copy; keep only what still improves.
    RecordTable next = working_;
    std::vector<UploadEntry> entries;
    entries.reserve(batch.size());
    bool changed = false;
    for (auto& p : batch) {
      UploadEntry e = std::move(p->upload);
      std::vector<BestChange> kept;
      for (const BestChange& c : e.changes) {
        // Compares with next, so uploads in one batch also compete: against a best of 500, a 400
        // followed by a 450 keeps only the 400.
        if (c.tile >= kTileCount || c.record.score >= next[c.tile].score) continue;
        next[c.tile] = c.record;
        kept.push_back(c);
      }
      changed = changed || !kept.empty();
      e.changes = std::move(kept);
      entries.push_back(std::move(e));
    }

    Status st = store_.CommitUploads(entries);
    // On failure working_ stays as it was, so the next batch is judged against the last stored
    // table.
    if (st && changed) {
      working_ = next;
      Publish(working_);
    }
    if (st && onDurable_) onDurable_(entries);
    // Each pending upload added exactly one entry, so the indexes match. One failed transaction
    // fails its whole batch.
    for (size_t i = 0; i < batch.size(); ++i) {
      if (st)
        batch[i]->done.set_value(CommitOutcome{uint32_t(entries[i].changes.size())});
      else
        batch[i]->done.set_value(st.failure());
    }
  }
}

}  // namespace tb::server
