// The table of verified bests as the server holds it in memory. One writer
// thread applies uploads in arrival order: a record replaces its tile's
// best only when its score is strictly lower (unsigned), so of two equal
// scores the earlier holder stays. Uploads waiting at the same moment are
// written in one transaction (group commit); the new table is published to
// readers only after that transaction is durable, and each caller is
// answered only then.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "data/record_table.h"
#include "data/result.h"
#include "server/contest_store.h"

namespace tb::server {

// What readers see: the records and their wire bytes, never changed once
// published.
struct PublishedTable {
  RecordTable records;
  std::string bytes;  // 139,216 bytes
};

struct CommitOutcome {
  uint32_t accepted = 0;  // records that became their tile's best
};

class BestTable {
 public:
  // Called on the writer thread after each durable commit, before the
  // uploaders are answered, with the uploads as written (only the changes
  // that became bests).
  using DurableHook = std::function<void(std::span<const UploadEntry>)>;

  BestTable(ContestStore& store, const RecordTable& initial, DurableHook onDurable = {});
  ~BestTable();  // finishes the waiting uploads, then stops the writer
  BestTable(const BestTable&) = delete;
  BestTable& operator=(const BestTable&) = delete;

  // The latest durable table. Cheap: a shared pointer copy under a mutex.
  std::shared_ptr<const PublishedTable> Current() const;

  // Hands an upload to the writer and waits until it is durable. The
  // changes are candidates whose scores were verified; each is kept only
  // if it is still strictly lower than its tile's best when applied.
  Result<CommitOutcome> Commit(UploadEntry upload);

 private:
  struct Pending {
    UploadEntry upload;
    std::promise<Result<CommitOutcome>> done;
  };

  void WriterLoop();
  void Publish(const RecordTable& records);

  ContestStore& store_;
  DurableHook onDurable_;
  RecordTable working_;  // writer thread only

  mutable std::mutex publishMutex_;
  std::shared_ptr<const PublishedTable> published_;

  std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::deque<std::unique_ptr<Pending>> queue_;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace tb::server
