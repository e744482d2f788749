// tilebreaker-cli solve as a subprocess: what it writes, what it refuses,
// and how it stops.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "data/record_table.h"
#include "data/tile_spec.h"
#include "solver_fixture.h"

namespace tb::testing {
namespace {

namespace fs = std::filesystem;

struct CliRun {
  int status = -1;
  std::string out;
};

CliRun Cli(const std::string& args) {
  const std::string cmd = std::string(TB_CLI_PATH) + " " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  CliRun r;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string Q(const fs::path& p) {
  return "'" + p.string() + "'";
}
std::string Dir() {
  return Q(SharedKnownTruth().dir);
}

std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteTable(const fs::path& p, const RecordTable& t) {
  const auto bytes = EncodeRecordTable(t);
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

RecordTable ReadTable(const fs::path& p) {
  const std::string b = ReadBytes(p);
  RecordTable t;
  FillEmpty(t);
  DecodeRecordTable({reinterpret_cast<const uint8_t*>(b.data()), b.size()}, t);
  return t;
}

std::string LastLine(const std::string& s) {
  const size_t end = s.find_last_not_of('\n');
  const size_t start = s.rfind('\n', end);
  return s.substr(start == std::string::npos ? 0 : start + 1,
                  end - (start == std::string::npos ? 0 : start + 1) + 1);
}

fs::path Scratch(const char* name) {
  const fs::path p = SharedKnownTruth().dir / name;
  fs::remove(p);
  return p;
}

TEST(SolveCommand, SolvesTheKnownTilesAndTheTableVerifies) {
  const fs::path table = Scratch("known.bin");
  const CliRun r =
      Cli("solve --dir " + Dir() + " --tiles 0-3 --threads 2 --json --table " + Q(table));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(LastLine(r.out),
            "{\"tiles\":4,\"improved\":4,\"exact\":4,\"scoreBefore\":4294967296,\"scoreAfter\":0,"
            "\"secondsPerTile\":" +
                LastLine(r.out).substr(LastLine(r.out).rfind(':') + 1));
  const RecordTable t = ReadTable(table);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(t[i].score, 0u) << i;
  for (uint32_t i = 4; i < kTileCount; ++i) ASSERT_EQ(t[i], kEmptyRecord) << i;
  EXPECT_EQ(Cli("verify --dir " + Dir() + " --table " + Q(table)).status, 0);
}

TEST(SolveCommand, LeavesRecordsItCannotBeatByteIdentical) {
  const fs::path table = Scratch("keep.bin");
  RecordTable t;
  FillEmpty(t);
  t[1] = SharedKnownTruth().truth[1];  // exact already
  t[5].setLayerCountIndex(1);          // a noise tile with a score nothing reaches
  t[5].ranks = {3, 1, 4, 1};
  t[5].score = 1;
  WriteTable(table, t);
  const std::string before = ReadBytes(table);
  const CliRun r = Cli("solve --dir " + Dir() + " --tiles 1,5 --effort 2 --table " + Q(table));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadBytes(table), before);
}

// The same table whatever the number of threads, and whatever the x86
// level the hot loops were picked for (the environment caps the pick).
TEST(SolveCommand, ThreadsAndInstructionSetLevelsWriteTheSameTable) {
  struct Run {
    int threads;
    const char* level;
    const char* file;
  } runs[] = {{1, "default", "one.bin"},
              {2, "default", "two.bin"},
              {2, "avx2", "avx2.bin"},
              {1, "baseline", "baseline.bin"}};
  std::string first;
  for (const Run& run : runs) {
    SCOPED_TRACE(run.file);
    const fs::path path = Scratch(run.file);
    setenv("TB_CPU_LEVEL", run.level, 1);
    const CliRun r = Cli("solve --dir " + Dir() + " --tiles 2-12 --effort 40 --seed 7 --threads " +
                         std::to_string(run.threads) + " --table " + Q(path));
    unsetenv("TB_CPU_LEVEL");
    ASSERT_EQ(r.status, 0);
    const std::string bytes = ReadBytes(path);
    EXPECT_EQ(bytes.size(), kRecordTableBytes);
    if (first.empty()) first = bytes;
    EXPECT_EQ(bytes, first);
  }
}

TEST(SolveCommand, BadOptionsExitTwoAndWriteNothing) {
  const fs::path table = Scratch("refused.bin");
  const fs::path empty = SharedKnownTruth().dir / "no-such-dir";
  struct Case {
    std::string args;
  };
  for (const Case& c : {Case{"--tiles 5-2"}, Case{"--tiles abc"}, Case{"--tiles 1,,2"},
                        Case{"--tiles 8701"}, Case{"--tiles 0-9000"}, Case{"--tiles -"},
                        Case{"--effort 0"}, Case{"--keep all"}, Case{"--keep"}}) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Cli("solve --dir " + Dir() + " " + c.args + " --table " + Q(table)).status, 2);
    EXPECT_FALSE(fs::exists(table));
  }
  EXPECT_EQ(Cli("solve --dir " + Q(empty) + " --tiles 0 --table " + Q(table)).status, 2);
  EXPECT_FALSE(fs::exists(table));
}

// --keep keeps what each stored record has: the search starts from records
// with the right masks (as the window shows them) and wrong candidates, or
// with one layer too many, and each result keeps the count (and masks)
// while it falls to the score reachable under them.
TEST(SolveCommand, KeepsTheStoredLayerCountOrMasks) {
  const KnownTruthDataset& k = SharedKnownTruth();
  RecordTable start;
  FillEmpty(start);
  for (uint32_t tile : {1u, 2u, 3u}) {  // 2, 3 and 4 layers: the masks right, no rank
    start[tile] = k.truth[tile];
    start[tile].ranks = {kLastRank, kLastRank, kLastRank, kLastRank};
    start[tile].score = EmptyScore - 1;
  }
  // Tile 3's lowest mask (0x10) stored with shape 5, which the window shows
  // as shape 0: what it shows is kept.
  start[3].masks[0].value = 0xB0;
  start[0] = k.truth[1];  // tile 0 has one layer: two is one too many
  start[0].score = EmptyScore - 1;
  const fs::path table = Scratch("kept.bin");
  struct Case {
    const char* keep;
    bool masksKept;
  };
  for (const Case& c : {Case{"layers", false}, Case{"masks", true}}) {
    SCOPED_TRACE(c.keep);
    WriteTable(table, start);
    ASSERT_EQ(Cli("solve --dir " + Dir() + " --tiles 0-3 --threads 2 --keep " + c.keep +
                  " --table " + Q(table))
                  .status,
              0);
    const RecordTable t = ReadTable(table);
    for (uint32_t tile = 0; tile < 4; ++tile) {
      SCOPED_TRACE(tile);
      EXPECT_EQ(t[tile].layerCountIndex(), start[tile].layerCountIndex());
      if (c.masksKept) {
        for (unsigned m = 0; m < t[tile].layerCountIndex(); ++m)
          EXPECT_EQ(t[tile].masks[m].maskIndex(), start[tile].masks[m].maskIndex());
      }
      // Tiles 1-3 reach their truth; tile 0 only comes close with its extra
      // layer.
      if (tile > 0) {
        EXPECT_EQ(t[tile].score, 0u);
      }
      EXPECT_LT(t[tile].score, start[tile].score);
    }
  }
  EXPECT_EQ(Cli("verify --dir " + Dir() + " --table " + Q(table)).status, 0);
}

TEST(TileSpec, ParsesListsAndRanges) {
  auto r = ParseTileSpec("7,0-2,2,8700");
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value(), (std::vector<uint32_t>{0, 1, 2, 7, 8700}));
  for (const char* bad : {"", ",", "1-", "-1", "1-2-3", "x", " 1", "4294967296", "8701"})
    EXPECT_FALSE(ParseTileSpec(bad)) << bad;
}

TEST(SolveCommand, InterruptFinishesTheTileInHandSavesAndExits130) {
  const fs::path table = Scratch("interrupted.bin");
  const fs::path out = SharedKnownTruth().dir / "interrupted.out";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!freopen(out.c_str(), "w", stdout)) _exit(99);
    if (!freopen("/dev/null", "w", stderr)) _exit(99);
    // Tiles 0-3 are quick; the noise tiles after them take long each.
    execl(TB_CLI_PATH, TB_CLI_PATH, "solve", "--dir", SharedKnownTruth().dir.c_str(), "--tiles",
          "0-20", "--threads", "1", "--effort", "600000", "--table", table.c_str(),
          static_cast<char*>(nullptr));
    _exit(98);
  }
  // Wait for the first tiles (the quick ones), then interrupt.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  kill(pid, SIGINT);
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 130);
  // Every tile searched started empty and was improved: the table holds
  // exactly that many records, tiles 0.. in order.
  const std::string summary = ReadBytes(out);
  unsigned searched = 0;
  ASSERT_EQ(std::sscanf(summary.c_str(), "interrupted: %u tiles searched", &searched), 1)
      << summary;
  EXPECT_GE(searched, 1u);
  EXPECT_LT(searched, 21u);
  const RecordTable t = ReadTable(table);
  for (uint32_t i = 0; i < kTileCount; ++i) EXPECT_EQ(t[i].score != EmptyScore, i < searched) << i;
  EXPECT_EQ(Cli("verify --dir " + Dir() + " --table " + Q(table)).status, 0);
}

}  // namespace
}  // namespace tb::testing
