// The contest's list of tiles whose best breakdown most likely needs a
// person (imaging/suspicion.h), kept by the server from its table of bests.
// Every held tile is measured once at start and again whenever its best
// changes, on a thread of the list's own below the server's other threads,
// never on a request's path: the work is one measure per change of a best,
// and a request only reads the list last made.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "data/record_table.h"
#include "server/contest_store.h"
#include "server/score_verifier.h"

namespace tb::server {

struct Suspect {
  uint32_t tile = 0;
  double suspicion = 0;
};

struct SuspectSnapshot {
  uint64_t version = 0;  // grows with every list made
  uint32_t judged = 0;   // held tiles with a measure of their best
  uint32_t waiting = 0;  // held tiles whose best is still to be measured
  // Every tile whose measure reaches the threshold, most suspicious first
  // (ties: lower tile first).
  std::vector<Suspect> needPerson;
};

class SuspectList {
 public:
  // Starts measuring the held tiles of `served` (those with a score).
  SuspectList(std::shared_ptr<const ScoreVerifier> verifier, const RecordTable& served);
  // Stops after the tile in hand.
  ~SuspectList();
  SuspectList(const SuspectList&) = delete;
  SuspectList& operator=(const SuspectList&) = delete;

  // The bests these uploads brought (on the best table's writer, after a
  // durable commit): handed to the list's thread, nothing measured here.
  void Changed(std::span<const UploadEntry> uploads);

  // The list last made; never null.
  std::shared_ptr<const SuspectSnapshot> Current() const;

  // Returns once every best handed to the list so far is measured and in
  // the list (for tests).
  void WaitSettled() const;

 private:
  void Run();
  // Makes a new list from the measures (the list's thread).
  void Publish(uint32_t waiting);

  std::shared_ptr<const ScoreVerifier> verifier_;

  mutable std::mutex mutex_;
  mutable std::condition_variable wake_;     // work to do, or the end
  mutable std::condition_variable settled_;  // nothing waiting, the list made
  std::deque<uint32_t> queue_;
  std::vector<std::optional<TileRecord>> wanted_;  // the best to measure of each queued tile
  size_t inHand_ = 0;
  bool unpublished_ = false;  // bests handed over that the list does not show yet
  bool stopping_ = false;
  std::shared_ptr<const SuspectSnapshot> current_;

  // The list's thread alone.
  std::vector<std::optional<double>> measures_;
  uint64_t version_ = 0;

  std::thread thread_;
};

}  // namespace tb::server
