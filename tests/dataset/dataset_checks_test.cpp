// Quick checks of the dataset tools: the demo masks' orientation, the
// ranking's refusal of an incomplete directory and its progress reports, the
// 256-colour quantiser and the cutting of source tiles from drawn sheets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "data/local_files.h"
#include "data/safe_save.h"
#include "data/sha256.h"
#include "dataset/masks.h"
#include "dataset/median_cut.h"
#include "dataset/palette_quantiser.h"
#include "dataset/rank_directory.h"
#include "dataset/source_cells.h"
#include "imaging/candidate_ranking.h"
#include "imaging/image_assets.h"
#include "tests/support/drawn_sheets.h"
#include "tests/support/fixture_dataset.h"

namespace tb::dataset {
namespace {

namespace fs = std::filesystem;

TEST(RankDirectory, FailsOnAMissingUniqueTile) {
  const fs::path dir = testing::MakeTempDir("tb-rank-missing");
  testing::FixtureOptions f;
  f.lastTarget = 300;
  f.writeNearest = false;
  testing::WriteFixtureDataset(dir, f);
  RankDirectoryOptions o;
  auto r = RankDirectory(dir, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::NotFound);
  EXPECT_NE(r.failure().detail.find("unical/301.png"), std::string::npos) << r.failure().detail;
  EXPECT_FALSE(fs::exists(dir / kNearestFile));
  fs::remove_all(dir);
}

// Rotation 0 of each mask must agree with the layer order's weights: the
// upper layer shows mostly in the top-left (corner, diagonal) or the top
// half (half), whatever the edge.
// The ranking reports on the thread that asked for the work, one step
// whose last report is complete.
TEST(RankDirectory, ReportsEachStepOnTheCallingThreadEndingComplete) {
  const fs::path dir = testing::MakeTempDir("tb-rank-progress");
  testing::FixtureOptions f;
  f.lastTarget = 40;
  f.writeNearest = false;
  testing::WriteFixtureDataset(dir, f);
  RankDirectoryOptions o;
  o.first = 0;
  o.last = 40;
  o.out = dir / "part.bin";
  o.threads = 2;
  std::vector<std::string> stages;
  std::vector<ProgressReport> last;
  bool otherThread = false;
  const auto caller = std::this_thread::get_id();
  o.progress = [&](const ProgressReport& p) {
    otherThread = otherThread || std::this_thread::get_id() != caller;
    if (stages.empty() || stages.back() != p.stage) {
      stages.emplace_back(p.stage);
      last.push_back(p);
    }
    EXPECT_LE(p.done, p.total);
    EXPECT_GE(p.done, last.back().done);
    last.back() = p;
  };
  ASSERT_TRUE(RankDirectory(dir, o));
  EXPECT_FALSE(otherThread);
  // Loading and ranking go block by block, as one step: a tile read counts
  // one, its four quadrants ranked four.
  EXPECT_EQ(stages, (std::vector<std::string>{"ranking"}));
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].done, 41u * 5);
  EXPECT_EQ(last[0].total, 41u * 5);
  fs::remove_all(dir);
}

// A stop asked before the work reads no tile, ranks no block and writes
// nothing, whether the tiles come from a folder or from memory.
TEST(RankDirectory, StoppedWritesNothing) {
  const fs::path dir = testing::MakeTempDir("tb-rank-stopped");
  testing::FixtureOptions f;
  f.lastTarget = 40;
  f.writeNearest = false;
  testing::WriteFixtureDataset(dir, f);
  const std::atomic<bool> cancel{true};
  std::vector<ProgressReport> reports;
  const ProgressCallback progress = [&](const ProgressReport& p) { reports.push_back(p); };

  RankDirectoryOptions o;
  o.last = 40;
  o.out = dir / "part.bin";
  o.progress = progress;
  o.cancel = &cancel;
  auto fromFolder = RankDirectory(dir, o);
  ASSERT_FALSE(fromFolder);
  EXPECT_EQ(fromFolder.error(), Error::Cancelled);
  for (const ProgressReport& p : reports) EXPECT_EQ(p.done, 0u) << p.stage;

  std::vector<RgbImage> candidates, tiles;
  for (unsigned c = 0; c < 40; ++c) candidates.push_back(testing::FixtureSourceTile(c, 4));
  for (uint32_t t = 0; t < 40; ++t) tiles.push_back(testing::FixtureTarget(t, 4));
  std::vector<ImageView> candidateViews, tileViews;
  for (const RgbImage& c : candidates) candidateViews.push_back(c.view());
  for (const RgbImage& t : tiles) tileViews.push_back(t.view());
  reports.clear();
  auto fromMemory =
      RankAndWrite(candidateViews, tileViews, o.out, 2, progress, {}, nullptr, &cancel);
  ASSERT_FALSE(fromMemory);
  EXPECT_EQ(fromMemory.error(), Error::Cancelled);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().done, 0u);
  EXPECT_FALSE(fs::exists(o.out));
  fs::remove_all(dir);
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The tiles are ranked a few hundred at a time from `first`: ranges that
// end on, just past and well past a block's end give the lists of one
// ranking of all their tiles at once, in nearest.bin's bytes.
TEST(RankDirectory, RangesAcrossBlocksGiveTheListsOfOneRanking) {
  const fs::path dir = testing::MakeTempDir("tb-rank-blocks");
  testing::FixtureOptions f;
  f.lastTarget = 600;
  f.writeNearest = false;
  testing::WriteFixtureDataset(dir, f);
  std::vector<RgbImage> candidates(kCandidateCount), masks(kMaskCount);
  const AssetReport assets = LoadImageAssets(dir, std::span<RgbImage, kCandidateCount>(candidates),
                                             std::span<RgbImage, kMaskCount>(masks));
  ASSERT_EQ(assets.side, f.side);
  std::vector<ImageView> candidateViews;
  for (const RgbImage& c : candidates) candidateViews.push_back(c.view());

  struct Range {
    uint32_t first, last;
  };
  for (const Range range : {Range{0, 255}, Range{0, 256}, Range{37, 600}}) {
    SCOPED_TRACE(std::to_string(range.first) + "-" + std::to_string(range.last));
    std::vector<RgbImage> tiles;
    std::vector<ImageView> tileViews;
    for (uint32_t t = range.first; t <= range.last; ++t)
      tiles.push_back(LoadTargetImage(dir, t, f.side).value());
    for (const RgbImage& t : tiles) tileViews.push_back(t.view());
    const std::vector<uint16_t> once = RankCandidates(candidateViews, tileViews);
    ASSERT_EQ(once.size(), tiles.size() * 4 * kCandidateCount);
    const std::vector<uint8_t> expected = EncodeNearest(once);

    RankDirectoryOptions o;
    o.first = range.first;
    o.last = range.last;
    o.out = dir / "part.bin";
    o.threads = 2;
    o.digest = true;
    auto ranked = RankDirectory(dir, o);
    ASSERT_TRUE(ranked) << to_string(ranked.failure());
    EXPECT_EQ(ranked.value().tiles, tiles.size());
    EXPECT_TRUE(ReadAll(o.out) == std::string(expected.begin(), expected.end()));
    EXPECT_EQ(ranked.value().sha256, Sha256Of(expected).value());
  }
  fs::remove_all(dir);
}

// A ranking that fails after blocks of its lists were written leaves the
// file it was to replace as it was, and no temporary file beside it.
TEST(RankDirectory, FailureAfterSomeBlocksKeepsTheOldFile) {
  const fs::path dir = testing::MakeTempDir("tb-rank-failed-late");
  testing::FixtureOptions f;
  f.lastTarget = 400;  // the second block reaches past the last tile
  f.writeNearest = false;
  testing::WriteFixtureDataset(dir, f);
  const std::string old = "the lists of an earlier ranking";
  std::ofstream(dir / "part.bin", std::ios::binary) << old;

  RankDirectoryOptions o;
  o.first = 100;
  o.last = 700;
  o.out = dir / "part.bin";
  auto r = RankDirectory(dir, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::NotFound);
  EXPECT_EQ(ReadAll(o.out), old);
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_FALSE(IsSaveTempName(e.path().filename().string(), "part.bin")) << e.path();
  fs::remove_all(dir);
}

TEST(DemoMasks, CoverTheQuadrantsTheLayerOrderExpects) {
  for (unsigned shape = 0; shape < 3; ++shape)
    for (unsigned set = 0; set < 4; ++set) {
      RgbImage m = MakeDemoMask(shape, set, 64, uint64_t{7});
      std::array<double, 4> mean{};
      for (unsigned q = 0; q < 4; ++q) {
        QuadrantRect r = QuadrantOf(64, q);
        for (int y = r.y0; y < r.y0 + r.height; ++y)
          for (int x = r.x0; x < r.x0 + r.width; ++x) mean[q] += m.rgb[size_t(y * 64 + x) * 3];
        mean[q] /= 255.0 * r.width * r.height;
      }
      SCOPED_TRACE("shape " + std::to_string(shape) + " set " + std::to_string(set));
      EXPECT_GT(mean[0], 0.3);
      EXPECT_LT(mean[2], 0.15);
      if (shape == 2) {
        EXPECT_GT(mean[1], 0.3);
        EXPECT_LT(mean[3], 0.15);
      } else {
        EXPECT_LT(mean[1], 0.3);
        EXPECT_LT(mean[3], 0.3);
      }
    }
}

size_t ColourCount(const RgbImage& img) {
  std::set<uint32_t> colours;
  for (size_t p = 0; p < img.rgb.size(); p += 3)
    colours.insert(uint32_t(img.rgb[p]) << 16 | uint32_t(img.rgb[p + 1]) << 8 | img.rgb[p + 2]);
  return colours.size();
}

// Both quantisers, on a drawn cell of thousands of colours: a palette of at
// most 256 distinct colours, every one used, that expands to an image near
// the original made of exactly those colours; the same bytes on another
// thread. An image of few colours keeps them exactly.
TEST(PaletteQuantiser, GivesAPaletteImageOfItsOwnColoursTheSameOnEveryThread) {
  for (PaletteQuantiser q : {PaletteQuantiser::ImageQuant, PaletteQuantiser::MedianCut}) {
    SCOPED_TRACE(std::string(QuantiserName(q)));
    if (!PaletteQuantiserAvailable(q)) continue;
    const RgbImage original = testing::DrawnCell(3, 64);
    ASSERT_GT(ColourCount(original), 2000u);
    auto here = Quantise(original.view(), q);
    Result<PaletteImage> there = Failure{Error::BadValue, "not run"};
    std::thread([&] { there = Quantise(original.view(), q); }).join();
    ASSERT_TRUE(here);
    ASSERT_TRUE(there);
    const PaletteImage& p = here.value();
    EXPECT_TRUE(p.palette == there.value().palette && p.indices == there.value().indices);
    ASSERT_EQ(p.indices.size(), original.rgb.size() / 3);
    ASSERT_LE(p.palette.size(), size_t(kPaletteColours));
    EXPECT_GT(p.palette.size(), 64u);
    std::set<std::array<uint8_t, 3>> chosen(p.palette.begin(), p.palette.end());
    EXPECT_EQ(chosen.size(), p.palette.size()) << "a colour twice";
    std::vector<bool> used(p.palette.size(), false);
    for (uint8_t i : p.indices) {
      ASSERT_LT(i, p.palette.size());
      used[i] = true;
    }
    EXPECT_TRUE(std::all_of(used.begin(), used.end(), [](bool u) { return u; }));
    const RgbImage shown = ExpandPalette(p);
    ASSERT_EQ(shown.width, 64);
    ASSERT_EQ(shown.height, 64);
    std::set<std::array<uint8_t, 3>> colours;
    for (size_t i = 0; i < shown.rgb.size(); i += 3)
      colours.insert({shown.rgb[i], shown.rgb[i + 1], shown.rgb[i + 2]});
    EXPECT_TRUE(colours == chosen);
    double error = 0;
    for (size_t i = 0; i < shown.rgb.size(); ++i) error += std::abs(shown.rgb[i] - original.rgb[i]);
    EXPECT_LT(error / double(shown.rgb.size()), 6.0);
    RgbImage inPlace = original;
    ASSERT_TRUE(QuantiseToPalette(inPlace, q));
    EXPECT_TRUE(inPlace.rgb == shown.rgb);

    RgbImage few = testing::FixtureSourceTile(9, 16);  // 256 pixels
    const RgbImage before = few;
    ASSERT_TRUE(QuantiseToPalette(few, q));
    EXPECT_TRUE(few.rgb == before.rgb);
  }
}

// The median cut on a row of six pixels: the box is cut along its longest
// side (red) where the pixels, not the colours, reach half, and each box
// takes the rounded mean of its pixels.
TEST(PaletteQuantiser, MedianCutSplitsAtTheMedianPixelAndTakesTheMeans) {
  RgbImage row(6, 1);
  const std::array<std::array<uint8_t, 3>, 6> pixels{
      {{250, 9, 0}, {0, 0, 0}, {10, 2, 0}, {0, 0, 0}, {200, 0, 40}, {0, 0, 0}}};
  for (size_t p = 0; p < pixels.size(); ++p) std::copy_n(pixels[p].begin(), 3, &row.rgb[3 * p]);
  const PaletteImage two = MedianCut(row.view(), 2);
  // {black x3} and {(10,2,0), (200,0,40), (250,9,0)}: (153.3, 3.7, 13.3).
  using Colours = std::vector<std::array<uint8_t, 3>>;
  EXPECT_EQ(two.palette, (Colours{{153, 4, 13}, {0, 0, 0}}));
  EXPECT_EQ(two.indices, (std::vector<uint8_t>{0, 1, 0, 1, 0, 1}));
  // Three: the box with a side is cut next, its median pixel (200) going
  // with the lower half.
  const PaletteImage three = MedianCut(row.view(), 3);
  EXPECT_EQ(three.palette, (Colours{{250, 9, 0}, {0, 0, 0}, {105, 1, 20}}));
  EXPECT_EQ(three.indices, (std::vector<uint8_t>{0, 1, 2, 1, 2, 1}));
  EXPECT_TRUE(MedianCut(RgbImage{}.view()).palette.empty());
}

RgbImage Cell(uint32_t id) {
  return testing::FixtureSourceTile(id, 4);
}

// A 4 x 4 cell with `share` of its 16 pixels in one colour, the rest all
// different.
RgbImage MostlyOneColour(int share) {
  RgbImage c = Cell(90);
  for (int p = 0; p < share; ++p) std::fill_n(&c.rgb[3 * size_t(p)], 3, uint8_t{40});
  return c;
}

// A cell that a half turn gives back: pixel (x, y) is pixel (3 - x, 3 - y).
RgbImage HalfTurnSymmetric() {
  RgbImage c = Cell(91);
  for (size_t p = 0; p < 8; ++p) std::copy_n(&c.rgb[3 * p], 3, &c.rgb[3 * (15 - p)]);
  return c;
}

enum class Format { Png, Bmp8, Bmp24, Text };
struct SheetFile {
  std::string name;
  RgbImage sheet;
  Format format = Format::Png;
};

void WriteSheets(const fs::path& dir, const std::vector<SheetFile>& files) {
  fs::create_directories(dir);
  for (const auto& f : files) switch (f.format) {
      case Format::Png:
        testing::WritePng(dir / f.name, f.sheet);
        break;
      case Format::Bmp8:
      case Format::Bmp24:
        testing::WriteBmp(dir / f.name, f.sheet, f.format == Format::Bmp8);
        break;
      case Format::Text:
        std::ofstream(dir / f.name) << "not an image";
        break;
    }
}

TEST(SourceCells, DrawnSheetsGiveTheirDistinctCellsInOrder) {
  using testing::DrawSheet;
  using testing::TurnedCell;
  const RgbImage a = Cell(1), b = Cell(2), c = Cell(3), d = Cell(4), e = Cell(5);
  struct Case {
    const char* what;
    std::vector<SheetFile> files;
    std::vector<RgbImage> expected;
    CellTally tally;
  } cases[] = {
      {"reading order; the ragged edge and the empty cell (grey, flat) left out",
       {{"sheet.png", DrawSheet({a, b, c, d, e}, 3, 3)}},
       {a, b, c, d, e},
       {.images = 1, .cells = 6, .flat = 1}},
      {"flat from three quarters of the cell in one colour",
       {{"sheet.png", DrawSheet({MostlyOneColour(12), MostlyOneColour(11), a}, 3)}},
       {MostlyOneColour(11), a},
       {.images = 1, .cells = 3, .flat = 1}},
      {"unchanged by a half turn",
       {{"sheet.png", DrawSheet({HalfTurnSymmetric(), a}, 2)}},
       {a},
       {.images = 1, .cells = 2, .symmetric = 1}},
      {"twins in any rotation, across files and formats, by name byte by byte; other files "
       "ignored",
       {{"b.bmp", DrawSheet({TurnedCell(a, 2), b, b, TurnedCell(c, 3)}, 2), Format::Bmp8},
        {"a.PNG", DrawSheet({a, TurnedCell(a, 1), c}, 3)},
        {"Z.bmp", DrawSheet({d}, 1), Format::Bmp24},
        {"notes.txt", {}, Format::Text}},
       {d, a, c, b},
       {.images = 3, .cells = 8, .repeats = 4}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const fs::path dir = testing::MakeTempDir("tb-cells");
    WriteSheets(dir, k.files);
    auto cut = CutSourceCells(dir, 4);
    ASSERT_TRUE(cut) << to_string(cut.failure());
    const SourceCells& got = cut.value();
    ASSERT_EQ(got.cells.size(), k.expected.size());
    for (size_t i = 0; i < k.expected.size(); ++i)
      EXPECT_TRUE(got.cells[i].rgb == k.expected[i].rgb) << "cell " << i;
    EXPECT_EQ(got.tally.images, k.tally.images);
    EXPECT_EQ(got.tally.cells, k.tally.cells);
    EXPECT_EQ(got.tally.flat, k.tally.flat);
    EXPECT_EQ(got.tally.symmetric, k.tally.symmetric);
    EXPECT_EQ(got.tally.repeats, k.tally.repeats);
    fs::remove_all(dir);
  }
}

TEST(SourceCells, AMissingFolderOrAnUnreadableImageFails) {
  const fs::path dir = testing::MakeTempDir("tb-cells-bad");
  auto missing = CutSourceCells(dir / "nowhere", 4);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error::NotFound);

  // A text file named as an image; a BMP whose header claims a sheet wider
  // than any image is allowed to be.
  RgbImage wide(2, 1);
  testing::WriteBmp(dir / "wide.bmp", wide, false);
  std::fstream f(dir / "wide.bmp", std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(18);
  const uint32_t huge = kMaxImageSide + 1;
  f.write(reinterpret_cast<const char*>(&huge), 4);  // little-endian machines
  f.close();
  for (const char* name : {"wide.bmp", "0.png"}) {
    if (std::string(name) == "0.png") std::ofstream(dir / name) << "not an image";
    auto bad = CutSourceCells(dir, 4);
    ASSERT_FALSE(bad) << name;
    EXPECT_EQ(bad.error(), Error::ReadFailed);
    EXPECT_NE(bad.failure().detail.find(name), std::string::npos) << bad.failure().detail;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tb::dataset
