// The client against the real contest server, in process: the server on
// threads of its own, the client on the test thread. Two working
// directories with different identities converge on the best records
// through the server, by the same path `tilebreaker-cli sync` takes, and
// by the program itself.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "data/local_files.h"
#include "server/contest_server.h"
#include "server/score_verifier.h"
#include "sync/directory_sync.h"
#include "sync/exchange_options.h"
#include "tests/support/fixture_dataset.h"
#include "tests/sync/fake_server.h"
#include "tests/sync/sync_test_support.h"

namespace tb::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One small dataset (targets of tiles 0..40) and its verifier for the
// whole test binary.
class ServerExchangeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    datasetDir_ = MakeTempDir("tb-sync-dataset");
    FixtureOptions o;
    o.lastTarget = 40;
    WriteFixtureDataset(datasetDir_, o);
    auto loaded = server::ScoreVerifier::Load(datasetDir_);
    ASSERT_TRUE(loaded.ok()) << to_string(loaded.failure());
    verifier_ = loaded.value();
  }
  static void TearDownTestSuite() {
    verifier_.reset();
    fs::remove_all(datasetDir_);
  }

  void TearDown() override {
    if (server_) server_->Stop();
    server_.reset();
    for (const auto& d : dirs_) fs::remove_all(d);
  }

  // A server on its own data folder, started on the address.
  void StartServer(const std::string& address) {
    const fs::path data = MakeTempDir("tb-sync-serverdata");
    dirs_.push_back(data);
    server::ServerOptions options;
    options.log = [](const std::string&) {};
    auto opened = server::ContestServer::Open(data, verifier_, options);
    ASSERT_TRUE(opened.ok()) << to_string(opened.failure());
    server_ = std::move(opened).value();
    ASSERT_TRUE(server_->Start(address).ok());
  }

  // A working directory with its identity and records.
  fs::path WorkDir(const char* uuidText, const RecordTable& table) {
    const fs::path dir = MakeTempDir("tb-sync-work");
    dirs_.push_back(dir);
    std::ofstream(dir / kUuidFile) << uuidText;
    EXPECT_TRUE(SaveRecordTable(dir, table).ok());
    return dir;
  }

  // A one-layer record of the tile with the candidate at `rank` in every
  // slot, and its true score.
  static TileRecord Scored(uint32_t tile, uint16_t rank) {
    TileRecord r;
    r.ranks = {rank, rank, rank, rank};
    r.score = verifier_->Score(tile, r);
    return r;
  }

  // Two records of the tile with different true scores: {better, worse}.
  static std::pair<TileRecord, TileRecord> BetterAndWorse(uint32_t tile) {
    TileRecord a = Scored(tile, 0);
    for (uint16_t rank = 1; rank < 50; ++rank) {
      TileRecord b = Scored(tile, rank);
      if (b.score != a.score) return a.score < b.score ? std::pair{a, b} : std::pair{b, a};
    }
    ADD_FAILURE() << "no two ranks of tile " << tile << " score differently";
    return {a, a};
  }

  static RecordTable LoadTable(const fs::path& dir) {
    RecordTable t;
    EXPECT_TRUE(LoadRecordTable(dir, t).ok());
    return t;
  }

  static sync::ExchangeOptions Options() { return QuickOptions(10s); }

  static inline fs::path datasetDir_;
  static inline std::shared_ptr<const server::ScoreVerifier> verifier_;
  std::unique_ptr<server::ContestServer> server_;
  std::vector<fs::path> dirs_;
};

TEST_F(ServerExchangeTest, UploadThenDownloadGivesBackTheUploadedRecords) {
  const std::string address = TestAddress(200);
  StartServer(address);
  RecordTable mine;
  FillEmpty(mine);
  for (uint32_t t = 0; t <= 5; ++t) mine[t] = BetterAndWorse(t).first;

  ASSERT_TRUE(sync::UploadRecords(address, ContributorUuid{{1, 2, 3, 4}}, mine, Options()).ok());
  auto got = sync::DownloadRecords(address, Options());
  ASSERT_TRUE(got.ok()) << to_string(got.failure());
  for (uint32_t t = 0; t <= 5; ++t) EXPECT_EQ(got.value()[t], mine[t]) << t;
  EXPECT_EQ(got.value()[6], kEmptyRecord);

  // Merging into an empty table takes exactly those tiles.
  RecordTable fresh;
  FillEmpty(fresh);
  EXPECT_EQ(MergeRecordTable(fresh, got.value()), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(ServerExchangeTest, TwoIdentitiesConvergeOnTheBestRecords) {
  const std::string address = TestAddress(201);
  StartServer(address);
  // A is better on tiles 1..4, B on tiles 5..8; each also has tiles of its
  // own the other never touched.
  RecordTable a, b;
  FillEmpty(a);
  FillEmpty(b);
  RecordTable best;
  FillEmpty(best);
  for (uint32_t t = 1; t <= 8; ++t) {
    auto [better, worse] = BetterAndWorse(t);
    (t <= 4 ? a : b)[t] = better;
    (t <= 4 ? b : a)[t] = worse;
    best[t] = better;
  }
  a[20] = best[20] = Scored(20, 3);
  b[30] = best[30] = Scored(30, 4);
  const fs::path dirA = WorkDir("0123ABCD-89ABCDEF-00000000-FFFFFFFF", a);
  const fs::path dirB = WorkDir("FEDCBA98-76543210-11111111-22222222", b);

  auto first = sync::SyncDirectory(dirA, address, Options(), Options());
  ASSERT_TRUE(first.ok() && first.value().ok());
  EXPECT_TRUE(first.value().taken.empty()) << "nothing on the server yet beats A";

  auto second = sync::SyncDirectory(dirB, address, Options(), Options());
  ASSERT_TRUE(second.ok() && second.value().ok());
  EXPECT_EQ(second.value().taken, (std::vector<uint32_t>{1, 2, 3, 4, 20}));

  auto third = sync::SyncDirectory(dirA, address, Options(), Options());
  ASSERT_TRUE(third.ok() && third.value().ok());
  EXPECT_EQ(third.value().taken, (std::vector<uint32_t>{5, 6, 7, 8, 30}));

  EXPECT_TRUE(LoadTable(dirA) == best);
  EXPECT_TRUE(LoadTable(dirB) == best);
  EXPECT_EQ(fs::file_size(dirA / kRecordFile), kRecordTableBytes);
  EXPECT_TRUE(fs::exists(dirB / kLastFile));
}

// The command-line program, run as scripts run it.
// Runs the command line tool in `cwd` (when given) without the server
// address variable.
// `serverVariable`: the value of TILEBREAKER_SERVER (unset when empty).
int RunCli(const std::vector<std::string>& args, std::string* out, const fs::path& cwd = {},
           const std::string& serverVariable = {}) {
  std::string command = serverVariable.empty()
                            ? "env -u TILEBREAKER_SERVER " TB_CLI_PATH
                            : "env TILEBREAKER_SERVER='" + serverVariable + "' " TB_CLI_PATH;
  if (!cwd.empty()) command = "cd '" + cwd.string() + "' && " + command;
  for (const auto& a : args) command += " '" + a + "'";
  command += " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out->append(buf, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ServerExchangeTest, CommandLineSyncConvergesAndReportsFailures) {
  const std::string address = TestAddress(202);
  StartServer(address);
  auto [better, worse] = BetterAndWorse(10);
  RecordTable a, b;
  FillEmpty(a);
  FillEmpty(b);
  a[10] = better;
  b[10] = worse;
  const fs::path dirA = WorkDir("0123ABCD-89ABCDEF-00000000-FFFFFFFF", a);
  const fs::path dirB = WorkDir("FEDCBA98-76543210-11111111-22222222", b);

  std::string out;
  EXPECT_EQ(RunCli({"sync", "--dir", dirA.string(), "--server", address}, &out), 0) << out;
  out.clear();
  EXPECT_EQ(RunCli({"sync", "--dir", dirB.string(), "--server", address}, &out), 0) << out;
  EXPECT_NE(out.find("tiles taken from the server: 1\n10\n"), std::string::npos) << out;
  EXPECT_EQ(LoadTable(dirB)[10], better);

  // No server at the address: both messages, exit status 1, files intact.
  out.clear();
  EXPECT_EQ(RunCli({"sync", "--dir", dirB.string(), "--server", TestAddress(203)}, &out), 1);
  EXPECT_NE(out.find(sync::kUploadFailedMessage), std::string::npos) << out;
  EXPECT_NE(out.find(sync::kDownloadFailedMessage), std::string::npos) << out;
  EXPECT_EQ(LoadTable(dirB)[10], better);

  // A directory whose files cannot be used: exit status 2.
  out.clear();
  const fs::path bad = WorkDir("not an identity", a);
  EXPECT_EQ(RunCli({"sync", "--dir", bad.string(), "--server", address}, &out), 2) << out;
}

// Without --server the address comes from the variable, then from the
// server.txt of the --dir folder, then 127.0.0.1; the server.txt of the
// folder the command is started from never counts. Each case points every
// source but the one it expects at an address where nothing listens.
TEST_F(ServerExchangeTest, CommandLineSyncTakesTheAddressOfItsDirectory) {
  const std::string live = TestAddress(205);
  const std::string dead = TestAddress(206);
  StartServer(live);
  struct Case {
    const char* name;
    std::string flag, variable, dirFile, startFile;
    int status;
    bool reachesLive;
  };
  const Case cases[] = {
      {"--server first", live, dead, dead, dead, 0, true},
      {"then the variable", "", live, dead, dead, 0, true},
      {"then the folder's server.txt", "", "", " " + live + "\r\n", dead, 0, true},
      {"never the start folder's", "", "", "", live, 1, false},
      {"a folder file without an address", "", "", "contest-server\n", live, 2, false},
  };
  RecordTable table;
  FillEmpty(table);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = WorkDir("0123ABCD-89ABCDEF-00000000-FFFFFFFF", table);
    const fs::path start = MakeTempDir("tb-sync-start");
    dirs_.push_back(start);
    if (!c.dirFile.empty()) std::ofstream(dir / "server.txt") << c.dirFile;
    std::ofstream(start / "server.txt") << c.startFile;
    std::vector<std::string> args = {"sync", "--dir", dir.string()};
    if (!c.flag.empty()) args.insert(args.end(), {"--server", c.flag});
    std::string out;
    EXPECT_EQ(RunCli(args, &out, start, c.variable), c.status) << out;
    EXPECT_EQ(out.find("uploaded to " + live + ":5000") != std::string::npos, c.reachesLive) << out;
    if (c.status == 2) {
      EXPECT_NE(out.find("server.txt"), std::string::npos) << out;
    }
  }
}

TEST_F(ServerExchangeTest, CommandLineSyncReportsAllThreeOutcomesWhenTheMergeCannotBeSaved) {
  // Each answer waits a little, so that "breaked.bin" can turn into a folder
  // between the sync's first save and its save of the merged table.
  const std::string address = TestAddress(204);
  auto [better, worse] = BetterAndWorse(12);
  RecordTable theirs, mine;
  FillEmpty(theirs);
  FillEmpty(mine);
  theirs[12] = better;
  mine[12] = worse;
  FakeServer server(address, {PauseFor(400ms), SendBytes(OkAnswer(TableBytes(theirs)))});
  ASSERT_TRUE(server.ok());
  const fs::path dir = WorkDir("0123ABCD-89ABCDEF-00000000-FFFFFFFF", mine);

  std::string out;
  int status = -1;
  std::thread cli([&] {
    status = RunCli({"sync", "--dir", dir.string(), "--server", address}, &out);
  });
  const auto start = std::chrono::steady_clock::now();
  while (server.Requests().empty() && std::chrono::steady_clock::now() - start < 10s)
    std::this_thread::sleep_for(5ms);
  fs::remove(dir / kRecordFile);
  fs::create_directory(dir / kRecordFile);
  cli.join();

  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("uploaded to " + address), std::string::npos) << out;
  EXPECT_NE(out.find("tiles taken from the server: 1\n12\n"), std::string::npos) << out;
  EXPECT_NE(out.find("the merged table was not saved"), std::string::npos) << out;
  EXPECT_EQ(server.Requests().size(), 2u);
}

}  // namespace
}  // namespace tb::testing
