/*
 * Checks that a dataset's pictures load into the right slots, turned and inverted as their index
 * says, and that unusable files are reported and their slots left empty. The suite writes one
 * small dataset to disk; Load reads a folder into the candidate and mask vectors, and ExpectTurned
 * compares a slot pixel by pixel with the picture the fixture generates for it. Tests that need
 * damaged or unusual files work in a folder of their own, because the shared one must stay as
 * written.
 */
#include "imaging/image_assets.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "imaging/image_ops.h"
#include "tests/support/fixture_dataset.h"
#include "tests/support/png_variants.h"

namespace tb {
namespace {

namespace fs = std::filesystem;
using testing::FixtureMask;
using testing::FixtureSourceTile;

// Pixel (x, y) of an image's colour bytes.
std::array<uint8_t, 3> At(const RgbImage& img, int x, int y) {
  // Rows follow one another without padding, three bytes to a pixel: in a 4-wide image (1, 2)
  // starts at 3 * (2 * 4 + 1) = 27. There is no bounds check, so callers make sure of the size
  // first.
  const uint8_t* p = img.rgb.data() + 3 * (size_t(y) * size_t(img.width) + size_t(x));
  return {p[0], p[1], p[2]};
}

// Where pixel (x, y) of an N-square lands after r counter-clockwise turns.
std::pair<int, int> Turned(int x, int y, int n, unsigned r) {
  switch (r % 4) {
    // With n = 4 the top-right pixel (3, 0) goes to (0, 4 - 1 - 3) = (0, 0), the top-left.
    case 1:
      return {y, n - 1 - x};
    case 2:
      return {n - 1 - x, n - 1 - y};
    case 3:
      return {n - 1 - y, x};
    default:
      return {x, y};
  }
}

// src must be square, as its width serves as the side for Turned. A failed ASSERT leaves only this
// helper, and the calling test goes on.
void ExpectTurned(const RgbImage& img, const RgbImage& src, unsigned r, bool inverted) {
  ASSERT_FALSE(img.empty());
  ASSERT_EQ(img.width, src.width);
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) {
      // Walks the source and looks up where each pixel went; no two pixels share a destination, so
      // the whole picture is covered.
      auto [tx, ty] = Turned(x, y, src.width, r);
      auto want = At(src, x, y);
      if (inverted)
        for (auto& v : want) v = uint8_t(255 - v);
      ASSERT_EQ(At(img, tx, ty), want) << "r=" << r << " x=" << x << " y=" << y;
    }
}

class ImageAssets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(testing::MakeTempDir("tb-assets"));
    testing::WriteFixtureDataset(
        *dir_, {.side = 4, .firstTarget = 0, .lastTarget = 3, .writeNearest = false});
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }
  static fs::path* dir_;
  // Not static: gtest builds a new object for each test, so each one starts with empty images.
  std::vector<RgbImage> candidates_ = std::vector<RgbImage>(kCandidateCount);
  std::vector<RgbImage> masks_ = std::vector<RgbImage>(kMaskCount);

  AssetReport Load(const fs::path& dir) {
    // A fixed-extent span needs a range of exactly that many elements, so the vectors must keep
    // the sizes they are created with.
    return LoadImageAssets(dir, std::span<RgbImage, kCandidateCount>(candidates_),
                           std::span<RgbImage, kMaskCount>(masks_));
  }
};
fs::path* ImageAssets::dir_ = nullptr;

TEST(Rotate, QuarterTurnIsCounterClockwiseOnNonSquareImages) {
  // A 3 x 2 image turns into 2 x 3; the top-right corner goes to the top-left.
  RgbImage src(3, 2);
  // The 18 bytes all differ, so any pixel or channel out of place shows.
  for (size_t i = 0; i < src.rgb.size(); ++i) src.rgb[i] = uint8_t(i);
  RgbImage turned = RotateCounterClockwise(src.view());
  ASSERT_EQ(turned.width, 2);
  ASSERT_EQ(turned.height, 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(At(turned, y, 3 - 1 - x), At(src, x, y));
  // Four turns give the image back; an empty image stays empty.
  for (int r = 1; r < 4; ++r) turned = RotateCounterClockwise(turned.view());
  EXPECT_EQ(turned.width, 3);
  EXPECT_EQ(turned.rgb, src.rgb);
  EXPECT_TRUE(RotateCounterClockwise({}).empty());
}

TEST_F(ImageAssets, CandidatesAndMasksInIndexOrder) {
  AssetReport report = Load(*dir_);
  // The message is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(report.problems.empty()) << report.problems.front();
  EXPECT_EQ(report.side, 4);

  // A candidate's index is 4 * tile + turns, so tile 5 starts at 20. A mask's is 32 * set + 16 if
  // inverted + 4 * (shape - 1) + turns: set 2, shape 4, inverted gives 64 + 16 + 12 = 92.
  for (unsigned r = 0; r < 4; ++r) {
    ExpectTurned(candidates_[20 + r], FixtureSourceTile(5, 4), r, false);
    ExpectTurned(masks_[0 + r], FixtureMask(0, 1, 4), r, false);
    ExpectTurned(masks_[16 + r], FixtureMask(0, 1, 4), r, true);
    ExpectTurned(masks_[36 + r], FixtureMask(1, 2, 4), r, false);
    ExpectTurned(masks_[92 + r], FixtureMask(2, 4, 4), r, true);
  }
  // 4 * 266 + 3 = 1067.
  ExpectTurned(candidates_[1067], FixtureSourceTile(266, 4), 3, false);
}

TEST_F(ImageAssets, BadFilesAreReportedAndLeftOut) {
  fs::path dir = testing::MakeTempDir("tb-assets-bad");
  fs::copy(*dir_, dir, fs::copy_options::recursive);
  fs::remove(dir / SourceTilePath(7));
  testing::WritePng(dir / SourceTilePath(8), RgbImage(5, 5));   // another size
  testing::WritePng(dir / SourceTilePath(9), RgbImage(4, 3));   // not square
  testing::WritePng(dir / MaskFilePath(1, 3), RgbImage(8, 8));  // mask of another size
  std::ofstream(dir / SourceTilePath(10)) << "not an image";    // undecodable
  std::string png;
  {
    // The inner block closes the input before the same file is opened for writing, which empties
    // it. What goes back is half a PNG: it starts correctly but breaks off.
    std::ifstream in(dir / SourceTilePath(11), std::ios::binary);
    png.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream(dir / SourceTilePath(11), std::ios::binary) << png.substr(0, png.size() / 2);

  AssetReport report = Load(dir);
  EXPECT_EQ(report.side, 4);
  // One problem per file: tiles 7 to 11 in order, then the mask. The mask is named once, though
  // its inverse is lost with it.
  ASSERT_EQ(report.problems.size(), 6u);
  EXPECT_NE(report.problems[0].find("original_tiles/007.png"), std::string::npos);
  EXPECT_NE(report.problems[1].find("5x5"), std::string::npos);
  EXPECT_NE(report.problems[5].find("diagonal_3"), std::string::npos);
  // One source file feeds four slots, one for each turn, and all four must be empty.
  for (unsigned s : {7u, 8u, 9u, 10u, 11u})
    for (unsigned r = 0; r < 4; ++r) EXPECT_TRUE(candidates_[4 * s + r].empty()) << s;
  for (unsigned r = 0; r < 4; ++r) {
    // Set 1, shape 3 starts at 32 + 4 * 2 = 40, and its inverse 16 further on, at 56.
    EXPECT_TRUE(masks_[32 + 8 + r].empty());
    EXPECT_TRUE(masks_[32 + 24 + r].empty());  // its inverse
  }
  // Loading goes on past the bad files: tile 12 follows them and is there.
  EXPECT_FALSE(candidates_[4 * 12].empty());
  fs::remove_all(dir);
}

TEST_F(ImageAssets, TargetImage) {
  auto t = LoadTargetImage(*dir_, 3, 4);
  ASSERT_TRUE(t);
  EXPECT_EQ(At(t.value(), 1, 2), At(testing::FixtureTarget(3, 4), 1, 2));
  EXPECT_FALSE(LoadTargetImage(*dir_, 4, 4));  // not written by the fixture
  // The last argument is the side the image must have; 0 accepts any, as the next line shows.
  EXPECT_EQ(LoadTargetImage(*dir_, 3, 5).error(), Error::BadValue);
  EXPECT_TRUE(LoadTargetImage(*dir_, 3, 0));
  EXPECT_EQ(TargetTilePath(249), "unical/249.png");
  EXPECT_EQ(SourceTilePath(5), "original_tiles/005.png");
  EXPECT_EQ(MaskFilePath(2, 4), "original_masks/half_4.png");
}

#if !defined(_WIN32)
TEST_F(ImageAssets, APipeIsNoImage) {
  // Read like a file it would block until someone writes to it.
  fs::path dir = testing::MakeTempDir("tb-assets-pipe");
  fs::create_directories(dir / "unical");
  // The folder must exist first, as mkfifo creates no parents. The pipe then counts as a missing
  // file.
  ASSERT_EQ(::mkfifo((dir / TargetTilePath(0)).c_str(), 0600), 0);
  EXPECT_EQ(LoadTargetImage(dir, 0, 0).error(), Error::NotFound);
  fs::remove_all(dir);
}
#endif

TEST_F(ImageAssets, AlphaFileGivesItsColourBytes) {
  fs::path dir = testing::MakeTempDir("tb-assets-kinds");
  for (const auto& v : testing::PngVariants())
    if (v.name == "rgba8") {
      // The stream is a temporary and closes here, so the loader finds the whole file.
      std::ofstream(dir / "alpha.png", std::ios::binary) << v.bytes;
      const RgbImage a = LoadImageQuietly(dir / "alpha.png");
      EXPECT_EQ(a.rgb, v.colours.rgb);  // colours kept under any alpha, even 0
    }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tb
