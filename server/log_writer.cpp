#include "server/log_writer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "server/sigpipe_guard.h"

namespace tb::server {

namespace {

// How long closing waits for a blocked sink before it leaves the rest.
constexpr std::chrono::seconds kCloseWait{2};
// How long the writer lets lines gather before it writes them: one write
// (and one wake-up) for many lines while the server is busy.
constexpr std::chrono::milliseconds kGather{20};

}  // namespace

struct LogWriter::State {
  Sink sink;
  size_t maxQueuedBytes = 0;

  std::mutex mutex;
  std::condition_variable wake, written;
  std::vector<std::string> queue;
  size_t queuedBytes = 0;
  uint64_t pushed = 0, done = 0;  // lines queued and lines written, dropped ones not counted
  uint64_t droppedTotal = 0, droppedUnreported = 0;
  bool closing = false;
  int flushing = 0;  // callers of Flush waiting: write without gathering

  void Run() {
    // A sink writing to a pipe whose reader has gone (standard error piped
    // to a program that ended) gets an error, not the end of the process.
    BlockSigpipeInThisThread();
    std::vector<std::string> batch;
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return closing || !queue.empty() || droppedUnreported > 0; });
      if (queue.empty() && droppedUnreported == 0) return;  // closing, all written
      wake.wait_for(lock, kGather, [&] { return closing || flushing > 0; });
      batch.swap(queue);
      queuedBytes = 0;
      // Room again: say what was lost, where it was lost.
      if (droppedUnreported > 0) {
        batch.push_back(DroppedLinesNote(droppedUnreported));
        droppedUnreported = 0;
      }
      const uint64_t upTo = pushed;
      lock.unlock();
      sink(batch);
      batch.clear();
      lock.lock();
      done = upTo;
      written.notify_all();
    }
  }
};

std::string DroppedLinesNote(uint64_t count) {
  return "log: " + std::to_string(count) + " lines dropped (the log could not keep up)";
}

LogWriter::LogWriter(Sink sink, size_t maxQueuedBytes) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
  state_->maxQueuedBytes = maxQueuedBytes;
  // The thread holds the state too: it may outlive this object when the
  // sink never returns.
  thread_ = std::thread([state = state_] { state->Run(); });
}

LogWriter::~LogWriter() {
  std::unique_lock lock(state_->mutex);
  state_->closing = true;
  state_->wake.notify_one();
  const uint64_t all = state_->pushed;
  const bool drained =
      state_->written.wait_for(lock, kCloseWait, [&] { return state_->done >= all; });
  lock.unlock();
  if (drained)
    thread_.join();  // nothing is left: the thread ends at once
  else
    thread_.detach();
}

void LogWriter::Push(std::string line) {
  std::lock_guard lock(state_->mutex);
  if (state_->queuedBytes + line.size() > state_->maxQueuedBytes) {
    ++state_->droppedTotal;
    ++state_->droppedUnreported;
    return;
  }
  state_->queuedBytes += line.size();
  state_->queue.push_back(std::move(line));
  ++state_->pushed;
  // The writer waits for the first line only; later ones join it.
  if (state_->queue.size() == 1) state_->wake.notify_one();
}

void LogWriter::Flush() {
  std::unique_lock lock(state_->mutex);
  const uint64_t upTo = state_->pushed;
  ++state_->flushing;
  state_->wake.notify_one();
  state_->written.wait(lock, [&] { return state_->done >= upTo; });
  --state_->flushing;
}

uint64_t LogWriter::dropped() const {
  std::lock_guard lock(state_->mutex);
  return state_->droppedTotal;
}

}  // namespace tb::server
