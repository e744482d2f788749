// A data folder that cannot be written (full disk, read-only file system):
// an upload is refused with a server error and a log line, nothing of it
// is served, GET goes on serving the stored table, and once the folder can
// be written again uploads are taken again. A disk without room for the
// dataset's archive does not keep the server from starting: only the
// hand-out waits for room.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <random>

#include "tests/reliability/reliability_support.h"
#include "tests/reliability/upload_workload.h"
#include "tests/support/small_tmpfs.h"

#ifndef TB_FAULT_SHIM
#error "TB_FAULT_SHIM must name the write fault library"
#endif

namespace tb::reliability {
namespace {

// One way for the data folder's writes to fail. The name becomes the suffix of the test's name,
// the error reaches the server as decimal text in TB_FAULT_ERRNO, and the address keeps each
// case's server apart, so cases can run at the same time.
struct FaultCase {
  const char* name;
  int error;
  const char* address;
};

class UnwritableData : public ::testing::TestWithParam<FaultCase> {};

// The best-scoring of a few random records of the tile.
TileRecord GoodRecord(const UploadWorkload& w, uint32_t tile, std::mt19937& rng) {
  // Lower scores win, so this keeps the minimum of 21 draws: one here and 20 in the loop. On a tie
  // the earlier draw stays.
  TileRecord best = w.RandomRecord(tile, rng);
  for (int i = 0; i < 20; ++i) {
    TileRecord r = w.RandomRecord(tile, rng);
    if (r.score < best.score) best = r;
  }
  return best;
}

TEST_P(UnwritableData, UploadFailsClearlyAndReadsGoOn) {
  const UploadWorkload workload(Verifier(), kLastTarget);
  // A fixed seed makes the same records come up in each run.
  std::mt19937 rng(7);
  ServerLaunch launch = FreshLaunch(GetParam().address);
  // The file does not exist yet, so the server starts and stores the first upload normally. The
  // shim looks for it at each write, so creating or removing it switches the fault while the
  // server runs.
  const auto trigger = launch.logFile.parent_path() / "fail-writes";
  // The match is a substring of the path, so it also covers the side files SQLite names after the
  // database, such as a journal. The log's path does not match, which lets the failure still be
  // logged.
  launch.env = {{"LD_PRELOAD", TB_FAULT_SHIM},
                {"TB_FAULT_TRIGGER", trigger.string()},
                {"TB_FAULT_MATCH", "contest.sqlite"},
                {"TB_FAULT_ERRNO", std::to_string(GetParam().error)}};
  ServerProcess server;
  ASSERT_TRUE(server.Start(launch)) << server.Log();

  const TileRecord first = GoodRecord(workload, 3, rng);
  ASSERT_TRUE(Upload(launch.address, 1, UploadWorkload::TableOf({{3, first}})).ok());

  // Only the file's existence counts, not its content. From here on, database writes fail.
  std::ofstream(trigger).put('1');
  TileRecord better = GoodRecord(workload, 5, rng);
  const Status refused = Upload(launch.address, 2, UploadWorkload::TableOf({{5, better}}));
  ASSERT_FALSE(refused.ok());
  // The prefix "status 5" accepts any 5xx answer but not a 4xx, which would blame the client for a
  // fault of the disk.
  EXPECT_NE(to_string(refused.failure()).find("status 5"), std::string::npos)
      << to_string(refused.failure());
  // Tile 3 must keep its stored record and tile 5 must stay empty, so a table changed in memory
  // before its write failed would show up here.
  for (int i = 0; i < 3; ++i) {
    auto served = Download(launch.address);
    ASSERT_TRUE(served.ok()) << to_string(served.failure());
    EXPECT_EQ(served.value()[3], first);
    EXPECT_EQ(served.value()[5], kEmptyRecord);
  }
  EXPECT_TRUE(server.WaitForLog("database", std::chrono::seconds(10))) << server.Log();

  // The same process must recover without a restart. The same contributor resends the same record,
  // which still improves tile 5 because the refused attempt left it empty.
  std::filesystem::remove(trigger);
  Status again = Upload(launch.address, 2, UploadWorkload::TableOf({{5, better}}));
  EXPECT_TRUE(again.ok()) << (again.ok() ? "" : to_string(again.failure())) << server.Log();
  auto served = Download(launch.address);
  ASSERT_TRUE(served.ok());
  EXPECT_EQ(served.value()[5], better);
  EXPECT_EQ(served.value()[3], first);
  // The server stops before the check, so the database is examined after its last writes.
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(IntegrityCheck(launch.dataDir / "contest.sqlite"), "ok");
}

INSTANTIATE_TEST_SUITE_P(Faults, UnwritableData,
                         ::testing::Values(FaultCase{"DiskFull", ENOSPC, "127.0.3.20"},
                                           FaultCase{"ReadOnly", EROFS, "127.0.3.21"},
                                           FaultCase{"IoError", EIO, "127.0.3.22"}),
                         [](const auto& p) { return std::string(p.param.name); });

// The status of the answer to a GET of `target`; 0 when none came.
int StatusOf(const std::string& address, const std::string& target) {
  // A bare socket gives the test the numeric status of any path. Failing to create the socket,
  // connect, send or receive enough all end in 0.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(5000);
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  // Each receive gives up after ten seconds, so a silent server cannot hang the test.
  const timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const std::string request = "GET " + target + " HTTP/1.0\r\n\r\n";
  // Zero-filled, and at most 63 bytes are received, so the text stays terminated for atoi.
  char head[64] = {};
  int status = 0;
  // "HTTP/1.1 " is 9 characters and the code takes 3 more, hence more than 12 bytes. For "HTTP/1.1
  // 503 ..." atoi starts at offset 9 and stops at the space, giving 503.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size()) &&
      ::recv(fd, head, sizeof head - 1, MSG_WAITALL) > 12 &&
      std::string_view(head).starts_with("HTTP/1.1 "))
    status = std::atoi(head + 9);
  ::close(fd);
  return status;
}

struct ArchiveFaultCase {
  const char* name;
  const char* address;
  bool smallDisk;  // a tmpfs too small for the archive; else its writes fail
};

class UnwritableArchive : public ::testing::TestWithParam<ArchiveFaultCase> {};

TEST_P(UnwritableArchive, ServerStartsAndOnlyTheHandOutWaits) {
  const UploadWorkload workload(Verifier(), kLastTarget);
  std::mt19937 rng(11);
  ServerLaunch launch = FreshLaunch(GetParam().address);
  // Declared before the server, so it is destroyed after it: the disk must outlive the process
  // that writes to it.
  std::optional<testing::SmallTmpfs> disk;
  if (GetParam().smallDisk) {
    // Room for the database, not for the archive (about 350 KB).
    disk.emplace("tb-reliability-disk", 256 * 1024);
    if (!disk->ok()) GTEST_SKIP() << disk->error();
    // Only the data folder moves to the small disk; the log file stays where it was.
    launch.dataDir = disk->dir() / "data";
  } else {
    const auto trigger = launch.logFile.parent_path() / "fail-writes";
    // Here the trigger exists before the start, so the archive's writes fail from the beginning.
    // The match names only the archive's partial file, leaving the database writable.
    std::ofstream(trigger).put('1');
    launch.env = {{"LD_PRELOAD", TB_FAULT_SHIM},
                  {"TB_FAULT_TRIGGER", trigger.string()},
                  {"TB_FAULT_MATCH", ".dataset.tar.part"},
                  {"TB_FAULT_ERRNO", std::to_string(ENOSPC)}};
  }
  ServerProcess server;
  ASSERT_TRUE(server.Start(launch)) << server.Log();

  const TileRecord record = GoodRecord(workload, 4, rng);
  const Status uploaded = Upload(launch.address, 1, UploadWorkload::TableOf({{4, record}}));
  EXPECT_TRUE(uploaded.ok()) << (uploaded.ok() ? "" : to_string(uploaded.failure()));
  auto served = Download(launch.address);
  ASSERT_TRUE(served.ok()) << to_string(served.failure());
  EXPECT_EQ(served.value()[4], record);
  // Both the manifest and the archive answer 503, although the upload and download above succeeded
  // on the same server.
  EXPECT_EQ(StatusOf(launch.address, "/dataset/manifest.json"), 503);
  EXPECT_EQ(StatusOf(launch.address, "/dataset/dataset.tar"), 503);
  EXPECT_TRUE(server.WaitForLog("dataset: not handed out: ", std::chrono::seconds(10)))
      << server.Log();
  EXPECT_EQ(server.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, UnwritableArchive,
                         ::testing::Values(ArchiveFaultCase{"SmallDisk", "127.0.32.10", true},
                                           ArchiveFaultCase{"WriteFails", "127.0.32.11", false}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tb::reliability
