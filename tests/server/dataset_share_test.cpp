// The dataset the server hands out: the manifest and the archive match the
// files, only the two answers exist under /dataset, ranges resume, the
// archive made at start-up is kept until the dataset changes, and a client
// that goes mid-archive costs nothing but its download.
#include "server/dataset_share.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "data/safe_save.h"
#include "data/sha256.h"
#include "imaging/image_assets.h"
#include "sync/dataset_archive.h"
#include "sync/dataset_manifest.h"
#include "tests/server/server_fixture.h"
#include "tests/support/fixture_dataset.h"
#include "tests/support/small_tmpfs.h"

namespace tb::testing {
namespace {

namespace fs = std::filesystem;

// Each test has an address of its own: the tests of this file may run at
// the same time, as separate processes.
std::string TestAddress() {
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  if (name == "ManifestAndArchiveHoldTheDatasetFiles") return "127.0.23.10";
  if (name == "OnlyTheTwoAnswersExistAndRangesAreExact") return "127.0.23.11";
  if (name == "ClientGoneMidArchiveLeavesTheProcessAlive") return "127.0.32.1";
  if (name == "DamagedArchiveIsMadeAgain") return "127.0.32.2";
  if (name == "NoRoomForTheArchiveGives503UntilThereIs") return "127.0.32.3";
  return "127.0.23.12";
}

std::string Get(std::string_view target, std::string_view extra = {}) {
  return "GET " + std::string(target) + " HTTP/1.0\r\nHost: " + TestAddress() + ":5000\r\n" +
         std::string(extra) + "\r\n";
}

class DatasetShareTest : public ::testing::Test {
 protected:
  static server::ServerOptions Options() {
    server::ServerOptions o;
    o.datasetDir = SharedDatasetDir();
    return o;
  }
  static sync::DatasetManifest Manifest() {
    const RawAnswer a = RawExchange(TestAddress(), Get("/dataset/manifest.json"));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.headers.at("content-type"), "application/json");
    auto m = sync::ParseManifest(a.body);
    EXPECT_TRUE(m) << (m ? "" : to_string(m.failure()));
    return m ? m.value() : sync::DatasetManifest{};
  }
};

TEST_F(DatasetShareTest, ManifestAndArchiveHoldTheDatasetFiles) {
  TestServer server(TestAddress(), Options());
  ASSERT_TRUE(server.started());
  const sync::DatasetManifest m = Manifest();
  // Every image file that exists, with its bytes' digest; the ranking's too.
  const fs::path dir = SharedDatasetDir();
  size_t present = 0;
  for (const std::string& path : DatasetImagePaths()) present += fs::exists(dir / path);
  ASSERT_EQ(m.files.size(), present);
  EXPECT_EQ(m.files.size(), 267u + 12u + kFixtureLastTarget + 1);
  EXPECT_EQ(m.side, 4);
  for (const sync::ManifestFile& f : m.files) {
    auto bytes = ReadWholeFile(dir / f.path, 1 << 20);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(Sha256Of(bytes.value()).value(), f.sha256) << f.path;
  }
  auto nearest = ReadWholeFile(dir / "nearest.bin", 1u << 30);
  ASSERT_TRUE(nearest);
  EXPECT_EQ(Sha256Of(nearest.value()).value(), m.nearestSha256);

  const RawAnswer archive = RawExchange(TestAddress(), Get("/dataset/dataset.tar"));
  ASSERT_EQ(archive.status, 200);
  EXPECT_EQ(archive.headers.at("content-length"), std::to_string(m.archiveSize));
  EXPECT_EQ(archive.headers.at("accept-ranges"), "bytes");
  const auto* bytes = reinterpret_cast<const uint8_t*>(archive.body.data());
  auto entries = sync::ReadDatasetArchive(std::span(bytes, archive.body.size()), m);
  ASSERT_TRUE(entries) << to_string(entries.failure());

  // HEAD: the same head, no body.
  const RawAnswer head = RawExchange(TestAddress(), "HEAD /dataset/dataset.tar HTTP/1.0\r\n\r\n");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers.at("content-length"), std::to_string(m.archiveSize));
  EXPECT_TRUE(head.body.empty());
}

TEST_F(DatasetShareTest, OnlyTheTwoAnswersExistAndRangesAreExact) {
  TestServer server(TestAddress(), Options());
  ASSERT_TRUE(server.started());
  const uint64_t size = Manifest().archiveSize;
  const std::string whole = RawExchange(TestAddress(), Get("/dataset/dataset.tar")).body;
  ASSERT_EQ(whole.size(), size);
  const std::string last = std::to_string(size - 1), total = std::to_string(size);
  struct Case {
    std::string request;
    int status;
    std::string contentRange;        // expected header, empty: none
    uint64_t first = 0, length = 0;  // expected body: this part of the archive
  };
  const std::string range = "Range: bytes=";
  const Case cases[] = {
      // Paths: nothing but the two files, whatever the spelling.
      {Get("/dataset"), 404, ""},
      {Get("/dataset/"), 404, ""},
      {Get("/dataset/unical/0.png"), 404, ""},
      {Get("/dataset/../contest.sqlite"), 404, ""},
      {Get("/dataset/%2e%2e/contest.sqlite"), 404, ""},
      {Get("/dataset/dataset.json"), 404, ""},
      {Get("/dataset/dataset.tar/"), 404, ""},
      {Get("/dataset//dataset.tar"), 404, ""},
      {Get("/%64ataset/dataset.tar"), 404, ""},
      {Get("/dataset/dataset%2Etar"), 404, ""},
      // Methods.
      {"POST /dataset/dataset.tar HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc", 405, ""},
      {"PUT /dataset/manifest.json HTTP/1.0\r\nContent-Length: 0\r\n\r\n", 405, ""},
      {"DELETE /dataset/dataset.tar HTTP/1.0\r\nContent-Length: 0\r\n\r\n", 405, ""},
      {"OPTIONS /dataset/dataset.tar HTTP/1.0\r\n\r\n", 405, ""},
      // Ranges.
      {Get("/dataset/dataset.tar", range + "100-\r\n"), 206, "bytes 100-" + last + "/" + total, 100,
       size - 100},
      {Get("/dataset/dataset.tar", range + "0-9\r\n"), 206, "bytes 0-9/" + total, 0, 10},
      {Get("/dataset/dataset.tar", range + "-10\r\n"), 206,
       "bytes " + std::to_string(size - 10) + "-" + last + "/" + total, size - 10, 10},
      {Get("/dataset/dataset.tar", range + last + "-\r\n"), 206,
       "bytes " + last + "-" + last + "/" + total, size - 1, 1},
      {Get("/dataset/dataset.tar", range + total + "-\r\n"), 416, "bytes */" + total},
      {Get("/dataset/dataset.tar", range + "abc\r\n"), 416, "bytes */" + total},
      {Get("/dataset/dataset.tar", range + "5-2\r\n"), 416, "bytes */" + total},
      {Get("/dataset/dataset.tar", range + "99999999999999999999-\r\n"), 416, "bytes */" + total},
      // Another unit, or several ranges: the whole archive.
      {Get("/dataset/dataset.tar", "Range: items=0-\r\n"), 200, "", 0, size},
      {Get("/dataset/dataset.tar", range + "0-1,5-6\r\n"), 200, "", 0, size},
      // Bytes after the head: the archive is only sent alone.
      {Get("/dataset/dataset.tar") + "x", 400, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const RawAnswer a = RawExchange(TestAddress(), c.request);
    EXPECT_EQ(a.status, c.status);
    auto cr = a.headers.find("content-range");
    EXPECT_EQ(cr == a.headers.end() ? "" : cr->second, c.contentRange);
    if (c.status / 100 == 2) {
      EXPECT_TRUE(a.body == whole.substr(size_t(c.first), size_t(c.length)));
    }
  }
  // The rest of the server is unchanged beside it.
  EXPECT_EQ(server.Get().status, 200);
}

TEST_F(DatasetShareTest, ArchiveIsKeptUntilTheDatasetChanges) {
  const fs::path dataset = MakeTempDir("tb-share-dataset");
  WriteFixtureDataset(dataset, {.side = 4, .firstTarget = 0, .lastTarget = 5});
  server::ServerOptions o;
  o.datasetDir = dataset;
  TestServer server(TestAddress(), o);
  ASSERT_TRUE(server.started());
  const sync::DatasetManifest before = Manifest();
  auto made = [&](const char* what) {
    const auto lines = server.LogLines();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(std::string("dataset: archive ") + what) != std::string::npos;
    });
  };
  EXPECT_EQ(made("made"), 1);
  ASSERT_TRUE(server.Restart());
  EXPECT_EQ(made("kept"), 1);
  EXPECT_EQ(Manifest().archiveSha256, before.archiveSha256);

  RgbImage other = FixtureTarget(3, 4);
  other.rgb[0] ^= 0xFF;
  WritePng(dataset / TargetTilePath(3), other);
  ASSERT_TRUE(server.Restart());
  EXPECT_EQ(made("made"), 2);
  const sync::DatasetManifest after = Manifest();
  EXPECT_NE(after.archiveSha256, before.archiveSha256);
  const std::string archive = RawExchange(TestAddress(), Get("/dataset/dataset.tar")).body;
  EXPECT_TRUE(sync::ReadDatasetArchive(
      std::span(reinterpret_cast<const uint8_t*>(archive.data()), archive.size()), after));
  server.Close();
  fs::remove_all(dataset);
}

// A cached archive of the right size whose bytes were damaged (one byte,
// anywhere) is not served again: the next start finds its hash wrong and
// makes it again.
TEST_F(DatasetShareTest, DamagedArchiveIsMadeAgain) {
  TestServer server(TestAddress(), Options());
  ASSERT_TRUE(server.started());
  const sync::DatasetManifest m = Manifest();
  const fs::path cached = server.dataDir() / server::kArchiveCacheFile;
  for (const uint64_t at : {uint64_t{0}, m.archiveSize / 2, m.archiveSize - 1}) {
    SCOPED_TRACE(at);
    server.Close();
    {
      std::fstream f(cached, std::ios::in | std::ios::out | std::ios::binary);
      f.seekg(std::streamoff(at));
      const char byte = char(f.get() ^ 0x01);
      f.seekp(std::streamoff(at));
      f.put(byte);
    }
    ASSERT_EQ(fs::file_size(cached), m.archiveSize);
    ASSERT_TRUE(server.Restart());
    EXPECT_EQ(Manifest().archiveSha256, m.archiveSha256);
    const std::string archive = RawExchange(TestAddress(), Get("/dataset/dataset.tar")).body;
    EXPECT_TRUE(sync::ReadDatasetArchive(
        std::span(reinterpret_cast<const uint8_t*>(archive.data()), archive.size()), m));
  }
}

// The exchange does not depend on the hand-out: a cache folder without
// room for the archive leaves the server serving "/", /dataset answers
// 503, a flood of requests does not make it try again and again, and once
// there is room the next request brings the archive back.
TEST_F(DatasetShareTest, NoRoomForTheArchiveGives503UntilThereIs) {
  constexpr uint64_t kMiB = 1 << 20;
  SmallTmpfs disk("tb-share-cache", 8 * kMiB);
  if (!disk.ok()) GTEST_SKIP() << disk.error();
  const fs::path filler = disk.dir() / "filler";
  // Less room left than the archive takes (about 600 KB).
  std::ofstream(filler, std::ios::binary) << std::string(8 * kMiB - 256 * 1024, 'x');
  server::ServerOptions o = Options();
  o.cacheDir = disk.dir();
  o.datasetRetry = std::chrono::milliseconds(500);
  o.datasetIdleRetry = std::chrono::hours(1);
  TestServer server(TestAddress(), o);
  ASSERT_TRUE(server.started());
  auto tries = [&] {
    const auto lines = server.LogLines();
    return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.starts_with("dataset: not handed out: ");
    });
  };
  EXPECT_EQ(tries(), 1);

  EXPECT_EQ(server.Get().status, 200);
  EXPECT_EQ(server.Post(kUuidA, EmptyBody()).status, 200);
  const auto flood = std::chrono::steady_clock::now();
  for (int i = 0; i < 40; ++i) {
    for (const char* path : {"/dataset/manifest.json", "/dataset/dataset.tar"})
      ASSERT_EQ(RawExchange(TestAddress(), Get(path)).status, 503) << path;
  }
  const auto floodTime = std::chrono::steady_clock::now() - flood;
  EXPECT_EQ(RawExchange(TestAddress(), Get("/dataset/other")).status, 404);
  // The asks are answered by one try per interval at most, and none once
  // they stop.
  for (int i = 0; i < 200 && tries() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(2 * o.datasetRetry);
  EXPECT_GE(tries(), 2);
  EXPECT_LE(tries(), 2 + floodTime / o.datasetRetry);
  EXPECT_EQ(server.Get().status, 200);

  fs::remove(filler);
  RawAnswer manifest;
  for (int i = 0; i < 200 && manifest.status != 200; ++i) {
    manifest = RawExchange(TestAddress(), Get("/dataset/manifest.json"));
    if (manifest.status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(manifest.status, 200);
  auto m = sync::ParseManifest(manifest.body);
  ASSERT_TRUE(m);
  const std::string archive = RawExchange(TestAddress(), Get("/dataset/dataset.tar")).body;
  EXPECT_TRUE(sync::ReadDatasetArchive(
      std::span(reinterpret_cast<const uint8_t*>(archive.data()), archive.size()), m.value()));
  EXPECT_TRUE(fs::exists(disk.dir() / server::kArchiveCacheFile));
  EXPECT_FALSE(fs::exists(server.dataDir() / server::kArchiveCacheFile));
  server.Close();
}

// Asks for the archive and goes before it has come: the request, the end
// of its sending, a little of the answer, then a close with the rest
// unread, which resets the connection. The server's side, half closed
// already, finds it broken (EPIPE, not a reset) on its next sendfile.
bool AbandonArchive(const std::string& address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int small = 4096;  // a small window: the server cannot send it all at once
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(5000);
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  const std::string request = "GET /dataset/dataset.tar HTTP/1.0\r\n\r\n";
  char some[1024];
  pollfd p{fd, POLLIN, 0};
  const bool ok =
      ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size()) &&
      ::shutdown(fd, SHUT_WR) == 0 && ::poll(&p, 1, 10'000) == 1 &&
      ::recv(fd, some, sizeof some, 0) > 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::close(fd);
  return ok;
}

// The library does not count on its process ignoring SIGPIPE: a client
// that goes in the middle of the archive ends that download, not the
// process. Run in a process of its own, with SIGPIPE's default action.
TEST(DatasetShareSignals, ClientGoneMidArchiveLeavesTheProcessAlive) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Tiles large enough that the archive outgrows what the system
        // takes in at once.
        const fs::path dataset = MakeTempDir("tb-share-dataset");
        WriteFixtureDataset(dataset, {.side = 64, .firstTarget = 0, .lastTarget = 0});
        bool ok = false;
        {
          auto verifier = server::ScoreVerifier::Load(dataset);
          server::ServerOptions o;
          o.datasetDir = dataset;
          TestServer server(TestAddress(), o, {}, verifier ? verifier.value() : nullptr);
          ok = server.started();
          // The HTTP library sets SIGPIPE to be ignored as its server is
          // made: put the default action back, as a process that sets its
          // own would.
          std::signal(SIGPIPE, SIG_DFL);
          for (int i = 0; ok && i < 4; ++i) ok = AbandonArchive(TestAddress());
          ok = ok && server.Get().status == 200;
        }
        fs::remove_all(dataset);
        std::fprintf(stderr, ok ? "served on\n" : "not served\n");
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "served on");
}

}  // namespace
}  // namespace tb::testing
