// tilebreaker-cli run as a subprocess, as scripts run it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "data/local_files.h"
#include "data/safe_save.h"
#include "imaging/dataset.h"
#include "imaging/image_assets.h"
#include "imaging/pixel_kernels.h"
#include "imaging/suspicion.h"
#include "tests/support/drawn_sheets.h"
#include "tests/support/fixture_dataset.h"

namespace tb {
namespace {

namespace fs = std::filesystem;

// status is -1 unless the process exits by itself, so it stays apart from real exit codes, which
// run from 0 to 255.
struct Run {
  int status;
  std::string out;
};

// Runs the cli with the given arguments (already shell-quoted where needed);
// stderr is discarded.
Run Cli(const std::string& args) {
  // The string goes to a shell, which splits args into words and applies the redirection. A path
  // must therefore arrive quoted, as P() does it.
  std::string cmd = std::string(TB_CLI_PATH) + " " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  Run r{-1, ""};
  // Reads until end of file before pclose, which waits for the child: output larger than the pipe
  // holds would otherwise stall the child or be cut off.
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

RgbImage Solid(int side, uint8_t v) {
  RgbImage img(side, side);
  std::fill(img.rgb.begin(), img.rgb.end(), v);
  return img;
}

// The tests share one folder on disk, which the cli processes read and write too. A file or record
// table saved by one test is still there for the next, so each test writes what it relies on.
class CliTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(testing::MakeTempDir("tb-cli"));
    // Only tiles 0 to 20 get a target image; RenderAndVerify relies on tile 100 having none.
    testing::WriteFixtureDataset(*dir_, {.side = 8, .firstTarget = 0, .lastTarget = 20});
    auto ds = LoadDataset(*dir_);
    // On failure this leaves the function with dataset_ still null, which the delete in
    // TearDownTestSuite accepts.
    ASSERT_TRUE(ds);
    // Ownership passes to the raw static pointer, and TearDownTestSuite deletes it.
    dataset_ = ds.value().release();
  }
  static void TearDownTestSuite() {
    delete dataset_;
    fs::remove_all(*dir_);
    delete dir_;
  }
  // Single quotes keep spaces and shell characters literal; a path that itself holds a single
  // quote would end the quoting early.
  static std::string P(const fs::path& p) { return "'" + p.string() + "'"; }

  // The score the window would store for this record of tile t.
  static uint32_t TrueScore(uint32_t t, const TileRecord& r) {
    // The result is used without a check, so t must be a tile whose target the fixture wrote, 0 to
    // 20.
    auto target = dataset_->target(t);
    return ScorePixels(
        ComposeTile(ResolveTileLayers(dataset_->nearest, t, r), dataset_->views).view(),
        target.value().view());
  }

  static fs::path* dir_;
  static Dataset* dataset_;
};
fs::path* CliTest::dir_ = nullptr;
Dataset* CliTest::dataset_ = nullptr;

TEST_F(CliTest, DiffScoresAndWritesTheMap) {
  testing::WritePng(*dir_ / "black.png", Solid(64, 0));
  testing::WritePng(*dir_ / "white.png", Solid(64, 255));
  testing::WritePng(*dir_ / "small.png", Solid(32, 0));
  EXPECT_EQ(Cli("diff " + P(*dir_ / "black.png") + " " + P(*dir_ / "white.png")).out, "1809035\n");

  // Identical pictures score 0, and threshold 0 is accepted as a value. The map keeps the size of
  // the inputs, and its first byte is 255 where nothing differs.
  auto r = Cli("diff " + P(*dir_ / "black.png") + " " + P(*dir_ / "black.png") +
               " --threshold 0 --map " + P(*dir_ / "map.png"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0\n");
  const RgbImage map = LoadImageQuietly(*dir_ / "map.png");
  ASSERT_FALSE(map.empty());
  EXPECT_EQ(map.width, 64);
  EXPECT_EQ(map.rgb[0], 255);

  // Three refusals: sizes that differ (64 against 32), a file that does not exist, and a threshold
  // one above what a byte can hold.
  EXPECT_NE(Cli("diff " + P(*dir_ / "black.png") + " " + P(*dir_ / "small.png")).status, 0);
  EXPECT_NE(Cli("diff " + P(*dir_ / "black.png") + " " + P(*dir_ / "missing.png")).status, 0);
  EXPECT_NE(
      Cli("diff " + P(*dir_ / "black.png") + " " + P(*dir_ / "white.png") + " --threshold 256")
          .status,
      0);
}

TEST_F(CliTest, ComposeWritesTheComposite) {
  testing::WritePng(*dir_ / "base.png", Solid(4, 0));
  testing::WritePng(*dir_ / "layer.png", Solid(4, 255));
  testing::WritePng(*dir_ / "mask.png", Solid(4, 128));
  auto r = Cli("compose " + P(*dir_ / "base.png") + " " + P(*dir_ / "layer.png") + " " +
               P(*dir_ / "mask.png") + " --out " + P(*dir_ / "out.png"));
  ASSERT_EQ(r.status, 0);
  const RgbImage out = LoadImageQuietly(*dir_ / "out.png");
  ASSERT_FALSE(out.empty());
  // The mask lets through 128/255 of the layer: over a black base, 255 * 128 / 255 = 128.
  EXPECT_EQ(out.rgb[0], 128);
  // Colour type 2 in the header: RGB, no alpha.
  auto file = ReadWholeFile(*dir_ / "out.png", 64);
  ASSERT_TRUE(file);
  // A PNG opens with an 8-byte signature and a 4-byte chunk length, which puts the chunk type at
  // byte 12. The header data starts at 16 with width and height, 4 bytes each, then bit depth at
  // 24 and colour type at 25.
  EXPECT_EQ(file.value().substr(12, 4), "IHDR");
  EXPECT_EQ(file.value()[25], 2);
  // A layer without its mask is refused.
  EXPECT_NE(Cli("compose " + P(*dir_ / "base.png") + " " + P(*dir_ / "layer.png") + " --out " +
                P(*dir_ / "out2.png"))
                .status,
            0);
}

TEST_F(CliTest, LayerOrderJson) {
  struct Case {
    const char* args;
    const char* json;
  } cases[] = {
      {"--layers 1", R"({"permutation":0,"layerOrder":[0,-1,-1,-1],"layerQuadrant":[0,-1,-1,-1]})"},
      {"--layers 2 --masks 0",
       R"({"permutation":8,"layerOrder":[1,-1,0,-1],"layerQuadrant":[2,0,-1,-1]})"},
      {"--layers 3 --masks 0x40,0x41,0",
       R"({"permutation":20,"layerOrder":[-1,1,0,2],"layerQuadrant":[2,1,3,-1]})"},
      {"--layers 4 --masks 0,1,2",
       R"({"permutation":7,"layerOrder":[1,0,3,2],"layerQuadrant":[1,0,3,2]})"},
  };
  // The cli takes a layer count, where EstimateLayerOrder takes one less. For "--layers 2 --masks
  // 0", layer 0 lies in quadrant 2, so layerOrder[2] is 0 and layerQuadrant[0] is 2.
  for (const auto& c : cases)
    EXPECT_EQ(Cli(std::string("layer-order ") + c.args).out, c.json + std::string("\n"));
  // Just past the limits: a fifth layer, a mask value that does not fit a byte, and a hex prefix
  // with no digits.
  EXPECT_NE(Cli("layer-order --layers 5").status, 0);
  EXPECT_NE(Cli("layer-order --layers 2 --masks 256").status, 0);
  EXPECT_NE(Cli("layer-order --layers 2 --masks 0x").status, 0);
}

TEST_F(CliTest, RenderAndVerify) {
  auto table = std::make_unique<RecordTable>();
  // Every record starts out empty, so only the two filled in below count as evaluated.
  FillEmpty(*table);
  // two and four refer into the table, so setting their fields changes what SaveRecordTable
  // writes; assigning four to entry 100 makes a copy.
  TileRecord& two = (*table)[3];
  two.setLayerCountIndex(1);
  two.masks[0].value = 0x41;
  two.ranks = {4, 5, 6, 7};
  // Set last, because TrueScore composes the picture from the masks and ranks above.
  two.score = TrueScore(3, two);
  TileRecord& four = (*table)[4];
  // The index is one less than the number of layers: 3 means four layers, and three masks, since
  // the base layer has none.
  four.setLayerCountIndex(3);
  four.masks = {MaskDescriptor{0x00}, MaskDescriptor{0x35}, MaskDescriptor{0x4A}};
  four.ranks = {1067, 0, 500, 9};
  four.score = TrueScore(4, four);
  ASSERT_TRUE(SaveRecordTable(*dir_, *table));

  auto r = Cli("render --dir " + P(*dir_) + " --tile 4 --out " + P(*dir_ / "tile4.png"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::to_string(four.score) + "\n");
  EXPECT_TRUE(fs::exists(*dir_ / "tile4.png"));

  // Tile 100 has no target image in the fixture: nothing is written.
  (*table)[100] = four;
  // The cli reads the table from disk in its own process, so a change in memory counts only once
  // it is saved.
  ASSERT_TRUE(SaveRecordTable(*dir_, *table));
  r = Cli("render --dir " + P(*dir_) + " --tile 100 --out " + P(*dir_ / "tile100.png"));
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(*dir_ / "tile100.png"));
  (*table)[100] = kEmptyRecord;
  // Tile 100 has to be empty again, or verify would meet a record it cannot check and the counts
  // below would not hold.
  ASSERT_TRUE(SaveRecordTable(*dir_, *table));

  r = Cli("verify --dir " + P(*dir_));
  EXPECT_EQ(r.status, 0) << r.out;
  // Two filled records out of 8701 leave 8699 never evaluated.
  EXPECT_NE(r.out.find("tiles checked: 2\nmismatches: 0\nnever evaluated: 8699\nunverifiable: 0"),
            std::string::npos)
      << r.out;

  // A forged score and a tile without a target image.
  const uint32_t forged = two.score - 1;
  (*table)[3].score = forged;
  (*table)[100] = four;  // tile 100 has no image in the fixture
  // Written to a separate file, so the table in the folder stays correct and the errors can only
  // come from the one named by --table.
  auto bytes = EncodeRecordTable(*table);
  fs::path other = *dir_ / "other.bin";
  FILE* f = fopen(other.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  r = Cli("verify --dir " + P(*dir_) + " --table " + P(other));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("mismatch: tile 3 stores " + std::to_string(forged)), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("unverifiable: tile 100"), std::string::npos) << r.out;

  // Status 2 means the inputs could not be read, as against 1 for a table that was read and found
  // wrong.
  EXPECT_EQ(Cli("verify --dir " + P(*dir_ / "nowhere")).status, 2);
  EXPECT_EQ(Cli("verify --dir " + P(*dir_) + " --table " + P(*dir_ / "nope.bin")).status, 2);
}

// The tiles of a table by suspicion, most suspicious first, and what the
// command refuses.
TEST_F(CliTest, SuspectsListsTheEvaluatedTilesMostSuspiciousFirst) {
  auto table = std::make_unique<RecordTable>();
  FillEmpty(*table);
  // Tiles 5..9 with stacks of one to three layers; tile 12 keeps its empty
  // record.
  for (uint32_t t = 5; t < 10; ++t) {
    TileRecord& r = (*table)[t];
    r.setLayerCountIndex((t - 5) % 3);
    r.masks = {MaskDescriptor{uint8_t(t)}, MaskDescriptor{0x41}, MaskDescriptor{0x22}};
    r.ranks = {uint16_t(t), uint16_t(3 * t), 7, 1};
    r.score = TrueScore(t, r);
  }
  const auto write = [&](const fs::path& path) {
    const auto bytes = EncodeRecordTable(*table);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  const fs::path judged = *dir_ / "judged.bin";
  write(judged);
  // The order the measure gives, ties by tile.
  std::vector<std::pair<double, uint32_t>> expected;
  for (uint32_t t = 5; t < 10; ++t)
    expected.push_back({-*SuspicionOf(ResolveTileLayers(dataset_->nearest, t, (*table)[t]),
                                      dataset_->views, dataset_->target(t).value().view()),
                        t});
  std::sort(expected.begin(), expected.end());

  auto r = Cli("suspects --dir " + P(*dir_) + " --table " + P(judged) + " --threads 2");
  EXPECT_EQ(r.status, 0) << r.out;
  std::string lines;
  for (const auto& [minus, t] : expected) {
    char line[96];
    std::snprintf(line, sizeof line, "tile %u suspicion %.3f score %u\n", t, -minus,
                  (*table)[t].score);
    lines += line;
  }
  EXPECT_EQ(r.out.substr(0, lines.size()), lines);
  EXPECT_NE(r.out.find("judged 5 tiles"), std::string::npos) << r.out;

  r = Cli("suspects --dir " + P(*dir_) + " --table " + P(judged) + " --top 2 --json");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("{\"judged\":5,", 0), 0u) << r.out;
  EXPECT_NE(
      r.out.find("\"tiles\":[{\"tile\":" + std::to_string(expected[0].second) + ",\"suspicion\":"),
      std::string::npos)
      << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '{'), 3) << r.out;

  // A record of a tile without an image is left out, the others listed.
  (*table)[100] = (*table)[6];
  const fs::path withMissing = *dir_ / "with-missing.bin";
  write(withMissing);
  r = Cli("suspects --dir " + P(*dir_) + " --table " + P(withMissing));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.substr(0, lines.size()), lines);
  EXPECT_NE(r.out.find("1 could not be judged"), std::string::npos) << r.out;

  struct Refused {
    const char* what;
    std::string args;
  } refused[] = {
      {"no folder", ""},
      {"no such folder", "--dir " + P(*dir_ / "nowhere")},
      {"no such table", "--dir " + P(*dir_) + " --table " + P(*dir_ / "nope.bin")},
      {"a count that is not a number",
       "--dir " + P(*dir_) + " --table " + P(judged) + " --top many"},
      {"an unknown option", "--dir " + P(*dir_) + " --table " + P(judged) + " --worst"},
  };
  for (const Refused& c : refused) EXPECT_EQ(Cli("suspects " + c.args).status, 2) << c.what;
}

// Each folder fails before anything is written.
TEST_F(CliTest, DemoRefusesSourcesThatCannotGiveTheTiles) {
  const fs::path art = *dir_ / "art";
  std::vector<RgbImage> cells;
  for (uint32_t id = 0; id < 40; ++id) cells.push_back(testing::DrawnCell(id, 8));
  fs::create_directories(art / "few");
  testing::WritePng(art / "few" / "sheet.png", testing::DrawSheet(cells, 8));
  fs::create_directories(art / "broken");
  testing::WritePng(art / "broken" / "a.png", testing::DrawSheet(cells, 8));
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // cli runs. Its first two bytes are a bitmap's signature; the rest cannot be decoded.
  std::ofstream(art / "broken" / "b.bmp") << "BM but not a bitmap";
  struct Case {
    const char* what;
    fs::path sources;
  } cases[] = {
      {"40 distinct cells", art / "few"},
      {"an unreadable image", art / "broken"},
      {"no such folder", art / "nowhere"},
  };
  for (const auto& c : cases) {
    // All cases share this output folder, so the check for unical, where target images go, also
    // covers what earlier cases left.
    const fs::path out = *dir_ / "demo-from-art";
    EXPECT_EQ(Cli("demo --dir " + P(out) + " --size 8 --sources " + P(c.sources)).status, 2)
        << c.what;
    EXPECT_FALSE(fs::exists(out / "unical")) << c.what;
  }
}

}  // namespace
}  // namespace tb
