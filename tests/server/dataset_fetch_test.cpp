// The server and the fetch against each other on loopback, on a small
// demo dataset (every tile 16 x 16, the real ranking): a whole fetch gives
// a folder the programs accept, a cut connection resumes, a damaged byte
// places nothing, a differing file is kept unless replacing is asked for;
// a hostile server's answers and a disk without room are refused with
// nothing placed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "data/local_files.h"
#include "data/safe_save.h"
#include "data/sha256.h"
#include "dataset/demo_dataset.h"
#include "dataset/fetch_dataset.h"
#include "imaging/image_assets.h"
#include "server/contest_server.h"
#include "sync/dataset_archive.h"
#include "sync/dataset_download.h"
#include "tests/server/hostile_dataset_server.h"
#include "tests/server/stream_proxy.h"
#include "tests/support/fixture_dataset.h"

namespace tb {
namespace {

namespace fs = std::filesystem;

constexpr const char* kServer = "127.0.23.1";
constexpr const char* kProxy = "127.0.23.2";
constexpr const char* kNobody = "127.0.23.3";
constexpr const char* kHostile = "127.0.23.61";

std::string Contents(const fs::path& p) {
  auto bytes = ReadWholeFile(p, size_t(1) << 30);
  return bytes ? bytes.value() : std::string("<unreadable>");
}

int RunCli(const std::string& args) {
  const std::string cmd = std::string(TB_CLI_PATH) + " " + args + " >/dev/null 2>&1";
  const int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string Quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

// The command's exit status and what it says on stderr.
struct CliRun {
  int status = -1;
  std::string said;
};

CliRun RunCliSaying(const std::string& args, const fs::path& said) {
  const std::string cmd = std::string(TB_CLI_PATH) + " " + args + " >/dev/null 2>" + Quoted(said);
  const int st = std::system(cmd.c_str());
  return CliRun{WIFEXITED(st) ? WEXITSTATUS(st) : -1, Contents(said)};
}

server::ServerOptions QuietServer() {
  server::ServerOptions o;
  o.log = [](const std::string&) {};
  return o;
}

size_t ImageFilesIn(const fs::path& dir) {
  size_t n = 0;
  for (const std::string& p : DatasetImagePaths()) n += fs::exists(dir / p);
  return n;
}

class DatasetFetchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new fs::path(testing::MakeTempDir("tb-fetch"));
    dataset::DemoOptions demo;
    demo.side = 16;
    auto made = dataset::GenerateDemoDataset(*root_ / "dataset", demo);
    ASSERT_TRUE(made) << to_string(made.failure());
    auto server = server::ContestServer::Open(*root_ / "server", *root_ / "dataset", QuietServer());
    ASSERT_TRUE(server) << to_string(server.failure());
    server_ = server.value().release();
    ASSERT_TRUE(server_->Start(kServer));
    auto m = sync::FetchManifest(kServer, sync::DatasetOptions());
    ASSERT_TRUE(m);
    archiveSize_ = m.value().archiveSize;
  }
  static void TearDownTestSuite() {
    delete server_;
    fs::remove_all(*root_);
    delete root_;
  }
  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    dir_ = testing::MakeTempDir("tb-fetch-into");
  }
  void TearDown() override { fs::remove_all(dir_); }

  static dataset::FetchOptions Options(const fs::path& dir, const char* address) {
    dataset::FetchOptions o;
    o.address = address;
    o.dir = dir;
    sync::ExchangeOptions e = sync::DatasetOptions();
    e.waitTimeout = sync::Millis(5000);
    o.exchange = e;
    return o;
  }
  static fs::path Source() { return *root_ / "dataset"; }

  static fs::path* root_;
  static server::ContestServer* server_;
  static uint64_t archiveSize_;
  fs::path dir_;
};

fs::path* DatasetFetchTest::root_ = nullptr;
server::ContestServer* DatasetFetchTest::server_ = nullptr;
uint64_t DatasetFetchTest::archiveSize_ = 0;

TEST_F(DatasetFetchTest, WholeFetchGivesAFolderTheProgramsAccept) {
  // Exit statuses of the command: usage, no server, success.
  EXPECT_EQ(RunCli("fetch --server " + std::string(kServer)), 2);
  EXPECT_EQ(RunCli("fetch --server " + std::string(kNobody) + " --dir '" + dir_.string() + "'"), 1);
  ASSERT_EQ(RunCli("fetch --server " + std::string(kServer) + " --dir '" + dir_.string() + "'"), 0);

  for (const std::string& p : DatasetImagePaths())
    ASSERT_TRUE(Contents(dir_ / p) == Contents(Source() / p)) << p;
  EXPECT_TRUE(Contents(dir_ / kNearestFile) == Contents(Source() / kNearestFile));
  EXPECT_EQ(Contents(dir_ / "server.txt"), std::string(kServer) + "\n");
  EXPECT_FALSE(fs::exists(dir_ / dataset::kFetchWorkFolder));
  // The demo's true breakdowns score 0 on the fetched images.
  EXPECT_EQ(RunCli("verify --dir '" + dir_.string() + "' --table '" +
                   (Source() / dataset::kTruthFile).string() + "'"),
            0);

  // A second run finds everything in place and fetches nothing.
  auto again = dataset::FetchDataset(Options(dir_, kServer));
  ASSERT_TRUE(again) << to_string(again.failure());
  EXPECT_EQ(again.value().kept, again.value().files);
  EXPECT_EQ(again.value().received, 0u);
  EXPECT_FALSE(again.value().ranked);
}

TEST_F(DatasetFetchTest, CutConnectionResumesWhereItStopped) {
  const uint64_t cut = archiveSize_ / 2;
  {
    testing::StreamProxy proxy(kProxy, kServer, {.cutAfter = cut});
    ASSERT_TRUE(proxy.ok());
    auto first = dataset::FetchDataset(Options(dir_, kProxy));
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), Error::NetworkFailed);
  }
  EXPECT_EQ(ImageFilesIn(dir_), 0u);
  EXPECT_FALSE(fs::exists(dir_ / kNearestFile));
  const fs::path part = dir_ / dataset::kFetchWorkFolder / "dataset.tar.part";
  ASSERT_TRUE(fs::exists(part));
  const uint64_t kept = fs::file_size(part);
  EXPECT_GT(kept, cut - 1024);  // all but the answer's head

  auto second = dataset::FetchDataset(Options(dir_, kServer));
  ASSERT_TRUE(second) << to_string(second.failure());
  EXPECT_EQ(second.value().resumedFrom, kept);
  EXPECT_EQ(second.value().received, archiveSize_ - kept);
  EXPECT_TRUE(Contents(dir_ / kNearestFile) == Contents(Source() / kNearestFile));
}

TEST_F(DatasetFetchTest, DamagedByteIsRefusedWithNothingPlaced) {
  // A byte early in the archive and one in its middle.
  for (uint64_t at : {archiveSize_ / 3, uint64_t(1024 + 300)}) {
    SCOPED_TRACE(at);
    {
      testing::StreamProxy proxy(kProxy, kServer, {.flipAt = at});
      ASSERT_TRUE(proxy.ok());
      auto fetched = dataset::FetchDataset(Options(dir_, kProxy));
      ASSERT_FALSE(fetched);
      EXPECT_TRUE(fetched.error() == Error::Mismatch || fetched.error() == Error::Malformed)
          << to_string(fetched.failure());
    }
    EXPECT_EQ(ImageFilesIn(dir_), 0u);
    EXPECT_FALSE(fs::exists(dir_ / kNearestFile));
    // The damaged download is not kept to be resumed from.
    EXPECT_FALSE(fs::exists(dir_ / dataset::kFetchWorkFolder / "dataset.tar.part"));
  }
}

// A stop during the ranking ends it before every tile is ranked, with no
// ranking anywhere. A stop once the ranking is made and checked keeps it,
// and the next run places it without ranking again.
TEST_F(DatasetFetchTest, StopDuringRankingEndsItAndAFinishedRankingIsKept) {
  const fs::path kept = dir_ / dataset::kFetchWorkFolder / kNearestFile;
  struct Run {
    Result<dataset::FetchReport> result = Failure{Error::BadValue, "not run"};
    uint64_t lastDone = 0, total = 0;  // the ranking's last report
    bool ranking = false;              // the ranking reported progress
  };
  // Stops at the first ranking report that `stopAt` accepts.
  auto fetch = [&](const std::function<bool(const dataset::FetchProgress&)>& stopAt) {
    Run run;
    std::atomic<bool> cancel{false};
    dataset::FetchOptions o = Options(dir_, kServer);
    o.cancel = &cancel;
    o.progress = [&](const dataset::FetchProgress& p) {
      if (p.step != dataset::FetchStep::Rank || p.total == 0) return;
      run.ranking = true;
      run.lastDone = p.done;
      run.total = p.total;
      if (stopAt(p)) cancel = true;
    };
    run.result = dataset::FetchDataset(o);
    return run;
  };

  const Run early = fetch([](const dataset::FetchProgress& p) { return p.done > 0; });
  ASSERT_FALSE(early.result);
  EXPECT_EQ(early.result.error(), Error::Cancelled);
  EXPECT_LT(early.lastDone, early.total);
  EXPECT_FALSE(fs::exists(dir_ / kNearestFile));
  EXPECT_FALSE(fs::exists(kept));

  const Run late = fetch([](const dataset::FetchProgress& p) { return p.done == p.total; });
  ASSERT_FALSE(late.result);
  EXPECT_EQ(late.result.error(), Error::Cancelled);
  EXPECT_EQ(late.lastDone, late.total);
  EXPECT_FALSE(fs::exists(dir_ / kNearestFile));
  EXPECT_TRUE(Contents(kept) == Contents(Source() / kNearestFile));

  const Run next = fetch([](const dataset::FetchProgress&) { return false; });
  ASSERT_TRUE(next.result) << to_string(next.result.failure());
  EXPECT_FALSE(next.result.value().ranked);
  EXPECT_FALSE(next.ranking);
  EXPECT_TRUE(Contents(dir_ / kNearestFile) == Contents(Source() / kNearestFile));
  EXPECT_FALSE(fs::exists(dir_ / dataset::kFetchWorkFolder));
}

// The folder holds the server's ranking already: it is set aside while the
// images change and put back, not made again.
TEST_F(DatasetFetchTest, DifferingFileStaysUnlessReplacingIsAsked) {
  const std::string mine = "not the server's tile";
  fs::create_directories(dir_ / "unical");
  ASSERT_TRUE(
      SaveFileAtomically(dir_ / "unical/7.png",
                         std::span(reinterpret_cast<const uint8_t*>(mine.data()), mine.size())));
  fs::copy_file(Source() / kNearestFile, dir_ / kNearestFile);
  auto refused = dataset::FetchDataset(Options(dir_, kServer));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Error::Exists);
  EXPECT_EQ(ImageFilesIn(dir_), 1u);
  EXPECT_EQ(Contents(dir_ / "unical/7.png"), mine);

  dataset::FetchOptions o = Options(dir_, kServer);
  o.force = true;
  auto replaced = dataset::FetchDataset(o);
  ASSERT_TRUE(replaced) << to_string(replaced.failure());
  EXPECT_EQ(replaced.value().placed, replaced.value().files);
  EXPECT_FALSE(replaced.value().ranked);
  EXPECT_TRUE(Contents(dir_ / "unical/7.png") == Contents(Source() / "unical/7.png"));
  EXPECT_TRUE(Contents(dir_ / kNearestFile) == Contents(Source() / kNearestFile));
}

// Bytes an earlier try left that do not read as the archive's beginning
// are not continued from: the archive comes again whole.
TEST_F(DatasetFetchTest, HeldBytesThatDoNotCheckAreFetchedAgain) {
  auto m = sync::FetchManifest(kServer, sync::DatasetOptions());
  ASSERT_TRUE(m);
  const fs::path part = dir_ / "dataset.tar.part";
  ASSERT_TRUE(sync::DownloadArchive(kServer, m.value(), part, {}, sync::DatasetOptions()));
  fs::resize_file(part, archiveSize_ / 2);
  {
    std::FILE* f = std::fopen(part.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, long(archiveSize_ / 3), SEEK_SET);
    std::fputc('!', f);
    std::fclose(f);
  }
  auto again = sync::DownloadArchive(kServer, m.value(), part, {}, sync::DatasetOptions());
  ASSERT_TRUE(again) << to_string(again.failure());
  EXPECT_EQ(again.value().resumedFrom, 0u);
  EXPECT_EQ(again.value().received, archiveSize_);
  EXPECT_EQ(again.value().entries.size(), m.value().files.size());
  EXPECT_EQ(fs::file_size(part), archiveSize_);
}

// Whatever a server announces or sends, the fetch writes no more than the
// manifest's archive, and a manifest cannot claim more than a dataset of
// its side can be: each refusal says why, exits 1 and places nothing.
TEST_F(DatasetFetchTest, HostileAnswersAreRefusedWithNothingPlaced) {
  auto real = sync::FetchManifest(kServer, sync::DatasetOptions());
  ASSERT_TRUE(real);
  const std::string manifest = sync::ManifestJson(real.value());
  const uint64_t size = real.value().archiveSize;
  // Every file of a dataset at 60 MiB.
  sync::DatasetManifest huge;
  huge.side = 64;
  for (const std::string& p : DatasetImagePaths()) huge.files.push_back({p, 60u << 20, {}});
  huge.archiveSize = sync::TarArchiveBytes(huge.files);

  using testing::HostileDataset;
  struct Case {
    const char* what;
    HostileDataset answers;
    const char* said;                // part of the command's message
    bool archiveAsked = true;        // whether the archive may be asked for at all
    uint64_t mostSent = UINT64_MAX;  // archive bytes the server may get out
  };
  const Case cases[] = {
      {"a manifest whose files no image of its side can be",
       {.manifest = sync::ManifestJson(huge), .announced = huge.archiveSize},
       "more than an image of 64 x 64 pixels can take",
       false},
      {"a manifest the server cannot give",
       {.manifestStatus = 503, .manifest = "no archive yet"},
       "the server answered 503 for the manifest",
       false},
      {"an archive the server cannot give",
       {.manifest = manifest, .archiveStatus = 503, .announced = 14, .archive = "no archive yet"},
       "the server answered 503 for the archive"},
      {"an archive announced longer than the manifest's",
       {.manifest = manifest, .announced = size + 1, .endless = true},
       "announces"},
      // Refused at its first header: the server gets out no more than the
      // connection holds, far from the archive's size.
      {"an archive of the announced length whose bytes never end",
       {.manifest = manifest, .announced = size, .endless = true},
       "fails its checksum",
       true,
       size / 2},
  };
  const fs::path said = *root_ / "said.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path into = dir_ / "into";
    testing::HostileDatasetServer hostile(kHostile, c.answers);
    ASSERT_TRUE(hostile.ok());
    const CliRun run =
        RunCliSaying("fetch --server " + std::string(kHostile) + " --dir " + Quoted(into), said);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.said.find(c.said), std::string::npos) << run.said;
    if (!c.archiveAsked) {
      EXPECT_EQ(hostile.ArchiveRequests(), 0u);
      // Not even the server's address or the work folder.
      EXPECT_TRUE(!fs::exists(into) || fs::is_empty(into));
    }
    EXPECT_LE(hostile.ArchiveBytesSent(), c.mostSent);
    EXPECT_EQ(ImageFilesIn(into), 0u);
    EXPECT_FALSE(fs::exists(into / kNearestFile));
    EXPECT_FALSE(fs::exists(into / dataset::kFetchWorkFolder / "dataset.tar.part"));
    fs::remove_all(into);
  }
}

// A small archive and then bytes without end: the fetch takes the
// manifest's bytes and no more, and places the files.
TEST_F(DatasetFetchTest, BytesPastTheArchiveAreNotRead) {
  sync::DatasetManifest m;
  m.side = 16;
  std::string archive;
  const std::pair<const char*, std::string> files[] = {{"original_tiles/000.png", "tile"},
                                                       {"unical/7.png", std::string(700, 't')}};
  for (const auto& [path, bytes] : files) {
    m.files.push_back({path, bytes.size(), Sha256Of(bytes).value()});
    const auto header = sync::TarHeader(path, bytes.size());
    archive.append(reinterpret_cast<const char*>(header.data()), header.size());
    archive += bytes;
    archive.append(size_t(sync::TarEntryBytes(bytes.size()) - sync::kTarBlock - bytes.size()),
                   '\0');
  }
  archive.append(2 * sync::kTarBlock, '\0');
  m.archiveSize = archive.size();
  m.archiveSha256 = Sha256Of(archive).value();
  // The folder's ranking is the manifest's: set aside and put back, not
  // made again.
  const std::string ranking = "the server's ranking";
  m.nearestSha256 = Sha256Of(ranking).value();
  ASSERT_TRUE(SaveFileAtomically(
      dir_ / kNearestFile,
      std::span(reinterpret_cast<const uint8_t*>(ranking.data()), ranking.size())));

  testing::HostileDatasetServer hostile(kHostile, {.manifest = sync::ManifestJson(m),
                                                   .announced = m.archiveSize,
                                                   .archive = archive,
                                                   .endless = true});
  ASSERT_TRUE(hostile.ok());
  auto fetched = dataset::FetchDataset(Options(dir_, kHostile));
  ASSERT_TRUE(fetched) << to_string(fetched.failure());
  EXPECT_EQ(fetched.value().received, m.archiveSize);
  EXPECT_EQ(fetched.value().placed, 2u);
  EXPECT_FALSE(fetched.value().ranked);
  for (const auto& [path, bytes] : files) EXPECT_EQ(Contents(dir_ / path), bytes);
  EXPECT_EQ(Contents(dir_ / kNearestFile), ranking);
}

// A disk with room for half the archive: refused before anything is
// written. The small disk is a tmpfs mounted in a namespace of the
// command's own, where the system allows one.
TEST_F(DatasetFetchTest, DiskWithoutRoomIsRefusedBeforeAnythingIsWritten) {
  if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no mount namespace here for a small disk";
  const fs::path disk = dir_ / "disk", out = dir_ / "out";
  fs::create_directories(disk);
  fs::create_directories(out);
  const std::string script = "mount -t tmpfs -o size=" + std::to_string(archiveSize_ / 2) +
                             " tb \"$0\" && \"$1\" fetch --server " + kServer +
                             " --dir \"$0/into\" 2>\"$2/said\"; echo $? >\"$2/status\"; " +
                             "ls -A \"$0/into\" >\"$2/listing\"";
  const std::string cmd = "unshare -rm sh -c '" + script + "' " + Quoted(disk) + " " +
                          Quoted(TB_CLI_PATH) + " " + Quoted(out);
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(Contents(out / "status"), "1\n");
  EXPECT_NE(Contents(out / "said").find("not enough disk space"), std::string::npos)
      << Contents(out / "said");
  EXPECT_EQ(Contents(out / "listing"), "");
}

}  // namespace
}  // namespace tb
