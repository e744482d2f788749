// The server's log is written apart from the threads that serve clients:
// a log that blocks (a full pipe) delays no answer, overflow drops lines
// and says so, and nothing is reordered or changed.
#include "server/log_writer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "tests/server/server_fixture.h"
#include "tests/support/fixture_dataset.h"

namespace tb::testing {
namespace {

// A sink that holds its caller until opened, and keeps what it was given.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int entered = 0;
  std::vector<std::string> lines;

  server::LogWriter::Sink Sink() {
    return [this](std::span<const std::string> batch) {
      std::unique_lock lock(mutex);
      ++entered;
      changed.notify_all();
      changed.wait(lock, [&] { return open; });
      lines.insert(lines.end(), batch.begin(), batch.end());
    };
  }
  void WaitEntered() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return entered > 0; });
  }
  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

TEST(LogWriter, KeepsOrderAndCountsWhatOverflowDrops) {
  Gate gate;
  {
    server::LogWriter log(gate.Sink(), 30);  // room for three 10-byte lines
    log.Push("first-line");
    gate.WaitEntered();  // the writer holds "first-line" and is blocked
    for (int i = 0; i < 5; ++i) log.Push("line-" + std::to_string(i) + "-abc");
    EXPECT_EQ(log.dropped(), 2u);
    gate.Open();
    log.Flush();
    log.Push("after");
  }  // closing writes what is left
  const std::vector<std::string> want = {
      "first-line", "line-0-abc", "line-1-abc", "line-2-abc", server::DroppedLinesNote(2), "after"};
  EXPECT_EQ(gate.lines, want);
  EXPECT_EQ(server::DroppedLinesNote(2), "log: 2 lines dropped (the log could not keep up)");
}

// Addresses 127.0.1.40-49.
TEST(LogWriter, ServerAnswersWhileItsLogIsBlocked) {
  auto gate = std::make_shared<Gate>();
  server::ServerOptions options;
  auto sink = gate->Sink();
  options.log = [gate, sink](const std::string& line) { sink(std::span(&line, 1)); };
  const auto dir = MakeTempDir("tb-server-log");
  {
    auto opened = server::ContestServer::Open(dir, SharedVerifier(), options);
    ASSERT_TRUE(opened.ok()) << to_string(opened.failure());
    auto& s = *opened.value();
    ASSERT_TRUE(s.Start("127.0.1.40").ok());
    const std::string address = "127.0.1.40";
    ASSERT_EQ(RawExchange(address, DownloadRequest(address)).status, 200);
    gate->WaitEntered();  // the log is stuck on the first line
    const TileRecord r = ScoredRecord(7, 0, {0, 0, 0}, {1, 0, 0, 0});
    // A plain download (answered by the connection loop), one the library
    // answers, and an upload: none waits for the log.
    for (int i = 0; i < 20; ++i)
      EXPECT_EQ(RawExchange(address, DownloadRequest(address)).status, 200);
    EXPECT_EQ(RawExchange(address, "GET /nothing HTTP/1.0\r\n\r\n").status, 404);
    EXPECT_EQ(RawExchange(address, UploadRequest(address, kUuidA, BodyWith({{7, r}}))).status, 200);
    gate->Open();
    s.FlushLog();
    std::lock_guard lock(gate->mutex);
    ASSERT_EQ(gate->lines.size(), 23u);
    EXPECT_NE(gate->lines[21].find(" GET 404 "), std::string::npos) << gate->lines[21];
    EXPECT_NE(gate->lines[22].find(" POST 200 "), std::string::npos) << gate->lines[22];
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tb::testing
