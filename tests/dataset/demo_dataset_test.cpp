// The synthetic dataset and the ranking of a working directory, end to end
// on small tiles: every tile has an exact breakdown of score 0, the ranking
// written is the brute-force one, and a seed gives the same files again;
// source tiles cut from drawn sheets and tiles stored with 256 colours.
// Each test generates the whole set of 8701 tiles: labelled slow.
#include "dataset/demo_dataset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "data/local_files.h"
#include "data/record_table.h"
#include "data/safe_save.h"
#include "dataset/palette_quantiser.h"
#include "dataset/rank_directory.h"
#include "dataset/source_cells.h"
#include "dataset/terrain.h"
#include "imaging/candidate_ranking.h"
#include "imaging/dataset.h"
#include "imaging/score_check.h"
#include "tests/support/drawn_sheets.h"
#include "tests/support/fixture_dataset.h"

namespace tb::dataset {
namespace {

namespace fs = std::filesystem;

// A small side keeps the 8701 tiles quick to generate, and unequal quadrants expose code that
// assumes each is exactly a quarter of the tile.
constexpr int kSide = 5;  // odd: quadrants of 4, 6, 9 and 6 pixels
constexpr uint64_t kSeed = 7;

std::string ReadAll(const fs::path& p) {
  // The limit of 1 GiB is far above the largest table, about 74 MB. A failed read comes back as an
  // empty string, which the size assertions before the table comparisons turn into a test failure.
  auto r = ReadWholeFile(p, size_t(1) << 30);
  return r ? r.value() : std::string();
}

// Generates one dataset for the whole suite and shares it through static members. The tests treat
// its files as read-only; one that needs other options or an output file makes its own and removes
// it, so the order of the tests does not matter.
class DemoDataset : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Set before generation starts, so the teardown can remove the folder even when the assertion
    // below ends the setup early. In that case report_ stays null, and deleting null does nothing.
    dir_ = new fs::path(testing::MakeTempDir("tb-demo"));
    DemoOptions o;
    o.side = kSide;
    o.seed = kSeed;
    auto r = GenerateDemoDataset(*dir_, o);
    ASSERT_TRUE(r) << to_string(r.failure());
    report_ = new DemoReport(r.value());
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
    delete report_;
  }
  static fs::path* dir_;
  static DemoReport* report_;
};
fs::path* DemoDataset::dir_ = nullptr;
DemoReport* DemoDataset::report_ = nullptr;

TEST_F(DemoDataset, EveryTrueBreakdownRescoresToZeroThroughTheLoadedFiles) {
  auto ds = LoadDataset(*dir_);
  ASSERT_TRUE(ds) << to_string(ds.failure());
  EXPECT_TRUE(ds.value()->report.problems.empty());
  std::string bytes = ReadAll(*dir_ / kTruthFile);
  ASSERT_EQ(bytes.size(), kRecordTableBytes);
  // On the heap because a table takes 139216 bytes.
  auto truth = std::make_unique<RecordTable>();
  DecodeRecordTable({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, *truth);

  std::array<size_t, 4> layers{};
  for (uint32_t t = 0; t < kTileCount; ++t) {
    const TileRecord& r = (*truth)[t];
    ASSERT_TRUE(r.fieldsInRange()) << t;
    // With the stored score known to be 0, a Match below means that the record rebuilds the tile
    // exactly, not merely that two equal errors were found.
    ASSERT_EQ(r.score, 0u) << t;
    ScoreCheckResult check = CheckRecordScore(*ds.value(), t, r);
    ASSERT_EQ(check.outcome, ScoreCheck::Match) << t << " " << check.reason;
    ++layers[r.layerCountIndex()];
  }
  // The counts the generator reported must be those of the file it wrote. Every layer count has to
  // occur, and the first two together make up at least 8701 * 2 / 5 = 3480 tiles.
  EXPECT_EQ(layers, report_->layerCounts);
  for (size_t n : layers) EXPECT_GT(n, 0u);
  EXPECT_GE(layers[0] + layers[1], kTileCount * 2 / 5) << "one- and two-layer tiles";
}

TEST_F(DemoDataset, TilesAreUniqueAndSourceTilesDistinct) {
  std::set<std::string> tiles, sources;
  for (uint32_t t = 0; t < kTileCount; ++t) {
    const RgbImage img = LoadImageQuietly(*dir_ / TargetTilePath(t));
    ASSERT_FALSE(img.empty()) << t;
    ImageView v = img.view();
    // The raw pixels are the key, 5 * 5 * 3 = 75 bytes a tile, so two tiles of equal content
    // collapse into one entry and the set comes out too small.
    tiles.emplace(reinterpret_cast<const char*>(v.rgb), v.bytes());
  }
  EXPECT_EQ(tiles.size(), kTileCount);
  for (unsigned s = 0; s < kSourceTileCount; ++s) {
    // Drawn afresh at side 16 with the dataset's seed, not read from its files: this checks the
    // terrain generator itself.
    RgbImage img = MakeTerrainTile(s, 16, kSeed);
    sources.emplace(img.rgb.begin(), img.rgb.end());
  }
  EXPECT_EQ(sources.size(), kSourceTileCount);
}

// The table in the directory against the definition, computed here from the
// image files the tool reads.
TEST_F(DemoDataset, RankingIsTheBruteForceOrderOfTheFiles) {
  std::string nearest = ReadAll(*dir_ / kNearestFile);
  ASSERT_EQ(nearest.size(), kNearestTableBytes);
  auto ds = LoadDataset(*dir_);
  ASSERT_TRUE(ds);
  const auto& cands = ds.value()->views.candidates;
  // The first two tiles, one from the middle and the last: a wrong stride or offset shows between
  // neighbours or at the end, without sorting for all 8701.
  for (uint32_t t : {0u, 1u, 4242u, 8700u}) {
    auto target = ds.value()->target(t);
    ASSERT_TRUE(target);
    ImageView tile = target.value().view();
    for (unsigned q = 0; q < 4; ++q) {
      std::vector<double> d(kCandidateCount);
      for (size_t c = 0; c < kCandidateCount; ++c) d[c] = QuadrantDistance(tile, cands[c], q);
      std::vector<uint16_t> order(kCandidateCount);
      std::iota(order.begin(), order.end(), uint16_t{0});
      // Starting from ascending indexes, a stable sort leaves candidates at equal distance in
      // index order. The stored table has to break ties the same way, or it would differ here.
      std::stable_sort(order.begin(), order.end(),
                       [&](uint16_t a, uint16_t b) { return d[a] < d[b]; });
      for (unsigned r = 0; r < kCandidateCount; ++r) {
        // NearestIndex counts entries of two bytes, stored low byte first. The casts to uint8_t
        // matter where char is signed: candidate 427 is stored as AB 01, and a sign-extended AB
        // would spoil the high byte.
        size_t at = 2 * NearestIndex(t, q, r);
        uint16_t stored = uint16_t(uint8_t(nearest[at]) | uint8_t(nearest[at + 1]) << 8);
        ASSERT_EQ(stored, order[r]) << "tile " << t << " slot " << q << " rank " << r;
      }
    }
  }
}

TEST_F(DemoDataset, RankCommandRecomputesTheSameTableAndPartialRanges) {
  const fs::path out = *dir_ / "again.bin";
  RankDirectoryOptions o;
  o.out = out;
  o.threads = 3;
  auto full = RankDirectory(*dir_, o);
  ASSERT_TRUE(full) << to_string(full.failure());
  // The options left at their defaults cover every tile.
  EXPECT_EQ(full.value().tiles, kTileCount);
  const std::string nearest = ReadAll(*dir_ / kNearestFile);
  EXPECT_TRUE(ReadAll(out) == nearest);

  o.first = 8690;
  o.last = 8700;
  ASSERT_TRUE(RankDirectory(*dir_, o));
  // A partial file starts with its own first tile, without a gap for those before it. As the range
  // runs to the last tile, it must equal the tail of the full table: 11 tiles of 4 * 1068 * 2
  // bytes, 93984 in all. It also replaces the longer file written above.
  const size_t from = 2 * NearestIndex(8690, 0, 0);
  EXPECT_TRUE(ReadAll(out) == nearest.substr(from)) << "tiles 8690-8700";

  // The range is still 8690 to 8700: a partial ranking without an output path is refused.
  o.out.clear();
  auto refused = RankDirectory(*dir_, o);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Error::BadValue);
  fs::remove(out);
}

TEST_F(DemoDataset, TheSameSeedGivesTheSameFiles) {
  const fs::path again = testing::MakeTempDir("tb-demo-again");
  DemoOptions o;
  o.side = kSide;
  o.seed = kSeed;
  o.threads = 1;  // another split of the work
  ASSERT_TRUE(GenerateDemoDataset(again, o));
  // A sample of each kind of output: both tables, the first and last tile, a source tile and a
  // mask.
  for (const char* name : {"nearest.bin", "truth.bin", "unical/0.png", "unical/8700.png",
                           "original_tiles/266.png", "original_masks/half_3.png"})
    EXPECT_TRUE(ReadAll(*dir_ / name) == ReadAll(again / name)) << name;
  fs::remove_all(again);
}

TEST_F(DemoDataset, NoiseMovesEveryByteByAtMostNAndTheTruthScoresAgainstIt) {
  const fs::path noisy = testing::MakeTempDir("tb-demo-noisy");
  DemoOptions o;
  o.side = kSide;
  o.seed = kSeed;
  o.noise = 3;
  ASSERT_TRUE(GenerateDemoDataset(noisy, o));
  // Both sets share seed and side, so tile t differs between them only by the noise.
  auto plain = LoadDataset(*dir_), moved = LoadDataset(noisy);
  ASSERT_TRUE(plain && moved);
  size_t changed = 0;
  for (uint32_t t : {0u, 1234u, 8700u}) {
    const RgbImage a = plain.value()->target(t).value(), b = moved.value()->target(t).value();
    const size_t n = size_t(kSide) * kSide * 3;
    for (size_t i = 0; i < n; ++i) {
      // Widened to int first, so that a darker byte gives a negative difference and not a wrapped
      // one.
      const int d = int(a.rgb[i]) - int(b.rgb[i]);
      ASSERT_LE(std::abs(d), 3) << t;
      changed += d != 0;
    }
  }
  EXPECT_GT(changed, 0u);
  const std::string bytes = ReadAll(noisy / kTruthFile);
  auto truth = std::make_unique<RecordTable>();
  DecodeRecordTable({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, *truth);
  size_t above = 0;
  for (uint32_t t = 0; t < kTileCount; ++t) {
    // The truth must carry the score measured against the noisy tile, no longer 0 for most of
    // them, as the count below confirms.
    ASSERT_EQ(CheckRecordScore(*moved.value(), t, (*truth)[t]).outcome, ScoreCheck::Match) << t;
    above += (*truth)[t].score > 0;
  }
  EXPECT_GT(above, kTileCount / 2);
  fs::remove_all(noisy);
  o.noise = -1;
  EXPECT_FALSE(GenerateDemoDataset(noisy, o));
}

// Source tiles from two drawn sheets (PNG and BMP), tiles stored with 256
// colours. Most cells have few colours, as on a 256-colour sheet, so most
// tiles keep theirs; every fifteenth is painted with a colour per pixel, and
// the 17 px tiles it shows in have up to 289 colours, which the palette must
// merge. (Quantising a tile of many colours costs milliseconds: the few
// keep the test short.)
TEST(DemoDatasetFromArt, SourcesAreTheSheetsCellsAndPaletteTilesVerify) {
  if (!PaletteQuantiserAvailable(PaletteQuantiser::ImageQuant))
    GTEST_SKIP() << "built without the quantiser";
  constexpr int kArtSide = 17;
  const fs::path art = testing::MakeTempDir("tb-demo-art");
  std::vector<RgbImage> first, second;
  for (uint32_t id = 0; id < 300; ++id) {
    RgbImage cell = testing::DrawnCell(id, kArtSide);
    if (id % 15 != 0)
      for (uint8_t& b : cell.rgb) b = uint8_t((b & 0xC0) | 0x20);  // 4 levels a channel
    (id < 150 ? first : second).push_back(std::move(cell));
  }
  testing::WritePng(art / "1.png", testing::DrawSheet(first, 10));
  testing::WriteBmp(art / "2.bmp", testing::DrawSheet(second, 15), false);
  auto cells = CutSourceCells(art, kArtSide);
  ASSERT_TRUE(cells);

  DemoOptions o;
  o.side = kArtSide;
  o.seed = kSeed;
  o.palette = true;
  o.sources = art;
  const fs::path dir = testing::MakeTempDir("tb-demo-palette");
  auto report = GenerateDemoDataset(dir, o);
  ASSERT_TRUE(report) << to_string(report.failure());
  EXPECT_EQ(report.value().distinctCells, cells.value().cells.size());
  auto ds = LoadDataset(dir);
  ASSERT_TRUE(ds);
  ASSERT_TRUE(ds.value()->report.problems.empty());
  for (unsigned s = 0; s < kSourceTileCount; ++s) {
    const ImageView v = ds.value()->candidates[4 * s].view();
    ASSERT_TRUE(std::equal(v.rgb, v.rgb + v.bytes(), cells.value().cells[s].rgb.begin())) << s;
  }

  const std::string bytes = ReadAll(dir / kTruthFile);
  auto truth = std::make_unique<RecordTable>();
  DecodeRecordTable({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, *truth);
  size_t above = 0;
  for (uint32_t t = 0; t < kTileCount; ++t) {
    const RgbImage tile = ds.value()->target(t).value();
    const ImageView v = tile.view();
    std::set<uint32_t> colours;
    for (size_t i = 0; i < v.bytes(); i += 3)
      colours.insert(uint32_t(v.rgb[i]) << 16 | uint32_t(v.rgb[i + 1]) << 8 | v.rgb[i + 2]);
    ASSERT_LE(colours.size(), size_t(kPaletteColours)) << t;
    ASSERT_EQ(CheckRecordScore(*ds.value(), t, (*truth)[t]).outcome, ScoreCheck::Match) << t;
    above += (*truth)[t].score > 0;
  }
  EXPECT_GT(above, 100u) << "tiles the palette changed";

  const fs::path again = testing::MakeTempDir("tb-demo-palette-again");
  o.threads = 1;
  ASSERT_TRUE(GenerateDemoDataset(again, o));
  for (const char* name :
       {"nearest.bin", "truth.bin", "unical/0.png", "unical/8700.png", "original_tiles/266.png"})
    EXPECT_TRUE(ReadAll(dir / name) == ReadAll(again / name)) << name;
  for (const auto& d : {art, dir, again}) fs::remove_all(d);
}

}  // namespace
}  // namespace tb::dataset
