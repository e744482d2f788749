// The server's log, written on a thread of its own: no thread that serves
// clients ever waits for it (a pipe nobody reads, a slow disk). Lines wait
// in a queue bounded in bytes; while it is full, new lines are dropped and
// counted, and once there is room again a line says how many were lost.
// Lines are written in the order they were pushed, as they were pushed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>

namespace tb::server {

class LogWriter {
 public:
  // Takes the lines waiting at one time (each without its line break);
  // called on the writer's thread only.
  using Sink = std::function<void(std::span<const std::string> lines)>;

  explicit LogWriter(Sink sink, size_t maxQueuedBytes = 4 << 20);
  // Writes what is queued; if the sink stays blocked past a short wait,
  // leaves the rest to the writer's thread and returns.
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Queues a line; never waits for the sink.
  void Push(std::string line);
  // Returns once every line pushed before the call has gone to the sink.
  void Flush();
  // Lines dropped so far because the queue was full.
  uint64_t dropped() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// "log: N lines dropped (the log could not keep up)"
std::string DroppedLinesNote(uint64_t count);

}  // namespace tb::server
