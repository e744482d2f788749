// The adapter between the core's images and wxImage: the toolkit's own PNG
// loader against both core decoders on every kind of file, its quarter
// turn against the core's, the conversions, the asset arrays and the wx
// faces of the kernels.
#include "ui/wx_image_ops.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "imaging/image_ops.h"
#include "imaging/pixel_kernels.h"
#include "imaging/png_decode.h"
#include "tests/support/fixture_dataset.h"
#include "tests/support/png_variants.h"
#include "tests/support/without_memory.h"

namespace tb {
namespace {

// A xorshift generator whose state starts from the seed, with the top byte of each state kept as
// one colour byte. The same seed gives the same image on each run. A state of zero would stay zero
// and fill the image with zeros; the seeds used here, 1 to 7, do not start there.
RgbImage Noise(int w, int h, uint32_t seed) {
  RgbImage img(w, h);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : img.rgb) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = uint8_t(x >> 24);
  }
  return img;
}

// Copies the colour bytes out through ViewOf, so that images compare with ==. An invalid image has
// an empty view and gives an empty vector, which the asset test relies on for a tile that did not
// load.
std::vector<uint8_t> Bytes(const wxImage& img) {
  const ImageView v = ViewOf(img);
  return {v.rgb, v.rgb + v.bytes()};
}

TEST(WxImageOps, ToolkitLoaderAndBothDecodersGiveTheSameColours) {
  for (const auto& v : testing::PngVariants()) {
    SCOPED_TRACE(v.name);
    wxMemoryInputStream in(v.bytes.data(), v.bytes.size());
    wxImage loaded;
    ASSERT_TRUE(loaded.LoadFile(in, wxBITMAP_TYPE_PNG));
    // The size is checked apart from the bytes: a 2 x 6 and a 3 x 4 image hold equally many bytes
    // and could compare equal.
    ASSERT_EQ(loaded.GetWidth(), v.colours.width);
    ASSERT_EQ(loaded.GetHeight(), v.colours.height);
    EXPECT_EQ(Bytes(loaded), v.colours.rgb) << "the toolkit";
    const std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(v.bytes.data()),
                                        v.bytes.size());
    // Each core decoder is compared with what the toolkit loaded, already matched to the expected
    // colours above, so all three must agree.
    for (auto decode : {DecodePngWithLibpng, DecodePngWithStb}) {
      auto got = decode(file);
      ASSERT_TRUE(got);
      EXPECT_EQ(got.value().rgb, Bytes(loaded));
    }
  }
}

TEST(WxImageOps, QuarterTurnIsTheToolkitsCounterClockwiseTurn) {
  // Not square and not symmetric: every mix-up of rows, columns or
  // direction gives other bytes.
  RgbImage core = Noise(7, 4, 1);
  wxImage wx = ToWxImage(core);
  // Each side turns its own previous result, so a wrong turn carries into the next round. The size
  // goes from 7 x 4 to 4 x 7 and back, and four turns cover every orientation.
  for (int r = 1; r <= 4; ++r) {
    core = RotateCounterClockwise(core.view());
    wx = wx.Rotate90(false);
    ASSERT_EQ(core.width, wx.GetWidth()) << r;
    ASSERT_EQ(core.height, wx.GetHeight()) << r;
    EXPECT_EQ(core.rgb, Bytes(wx)) << r;
  }
}

TEST(WxImageOps, ConversionsKeepTheColourBytes) {
  const RgbImage core = Noise(5, 3, 2);
  const wxImage wx = ToWxImage(core);
  ASSERT_TRUE(wx.IsOk());
  EXPECT_FALSE(wx.HasAlpha());
  EXPECT_EQ(Bytes(wx), core.rgb);
  EXPECT_EQ(ViewOf(wx).width, 5);
  const RgbImage back = FromWxImage(wx);
  EXPECT_EQ(back.rgb, core.rgb);
  EXPECT_EQ(back.height, 3);
  // Nothing in gives nothing out: an empty core image becomes an invalid wxImage, and an invalid
  // wxImage an empty core image and an empty view.
  EXPECT_FALSE(ToWxImage(RgbImage()).IsOk());
  EXPECT_TRUE(FromWxImage(wxImage()).empty());
  EXPECT_TRUE(ViewOf(wxImage()).empty());
}

TEST(WxImageOps, AssetArraysHoldTheCoreAssets) {
  const auto dir = testing::MakeTempDir("tb-wx-assets");
  testing::WriteFixtureDataset(
      dir, {.side = 5, .firstTarget = 0, .lastTarget = 0, .writeNearest = false});
  // With one source tile gone, both loaders must report the same problems, and an entry left empty
  // by one must be invalid in the other.
  std::filesystem::remove(dir / SourceTilePath(3));
  std::vector<RgbImage> c(kCandidateCount), m(kMaskCount);
  const AssetReport core = LoadImageAssets(dir, std::span<RgbImage, kCandidateCount>(c),
                                           std::span<RgbImage, kMaskCount>(m));
  std::vector<wxImage> wc(kCandidateCount), wm(kMaskCount);
  const AssetReport wx = LoadImageAssets(dir, std::span<wxImage, kCandidateCount>(wc),
                                         std::span<wxImage, kMaskCount>(wm));
  EXPECT_EQ(wx.problems, core.problems);
  EXPECT_EQ(wx.side, 5);
  const AssetViews views = ViewsOf(std::span<const wxImage, kCandidateCount>(wc),
                                   std::span<const wxImage, kMaskCount>(wm));
  for (size_t i = 0; i < kCandidateCount; ++i) {
    ASSERT_EQ(wc[i].IsOk(), !c[i].empty()) << i;
    ASSERT_EQ(Bytes(wc[i]), c[i].rgb) << i;
    // The view must point at the wxImage's own pixels, not at a copy, so the images have to
    // outlive the views. An image that did not load has a null pointer.
    ASSERT_EQ(views.candidates[i].rgb, wc[i].IsOk() ? wc[i].GetData() : nullptr) << i;
  }
  for (size_t i = 0; i < kMaskCount; ++i) ASSERT_EQ(Bytes(wm[i]), m[i].rgb) << i;
  std::filesystem::remove_all(dir);
}

TEST(WxImageOps, KernelFacesMatchTheKernelsAndDropAlpha) {
  const RgbImage base = Noise(5, 5, 1), l1 = Noise(5, 5, 2), m1 = Noise(5, 5, 3),
                 l2 = Noise(5, 5, 4), m2 = Noise(5, 5, 5);
  const RgbImage expected =
      ComposePixels(base.view(), {l1.view(), l2.view(), {}}, {m1.view(), m2.view(), {}});
  wxImage wb = ToWxImage(base), w1 = ToWxImage(l1), wm1 = ToWxImage(m1), w2 = ToWxImage(l2),
          wm2 = ToWxImage(m2);
  // Only the base gets an alpha channel; neither the composite nor the difference map may inherit
  // it.
  wb.InitAlpha();
  // The caller owns the returned image. The null third layer and mask stand for the empty views in
  // the core call above.
  std::unique_ptr<wxImage> out(ComposeLayers(wb, &w1, &w2, nullptr, &wm1, &wm2, nullptr));
  ASSERT_TRUE(out->IsOk());
  EXPECT_FALSE(out->HasAlpha());
  EXPECT_EQ(Bytes(*out), expected.rgb);

  // The two scores start out different, so they can only agree afterwards if at least one call
  // really wrote its result.
  uint32_t wxScore = 0, coreScore = 1;
  std::unique_ptr<wxImage> map(MakeDifferenceMap(wb, w1, 255, wxScore));
  EXPECT_EQ(Bytes(*map), DifferenceMap(base.view(), l1.view(), 255, coreScore).rgb);
  EXPECT_EQ(wxScore, coreScore);
  EXPECT_FALSE(map->HasAlpha());

  const wxImage small = ToWxImage(Noise(4, 4, 6));
  // A 4 x 4 image against a 5 x 5 one: the score becomes EmptyScore, replacing the valid one from
  // the call before, and the map is an invalid image rather than a null pointer.
  map.reset(MakeDifferenceMap(wb, small, 255, wxScore));
  EXPECT_EQ(wxScore, EmptyScore);
  EXPECT_FALSE(map->IsOk());
}

#if !defined(_WIN32)
TEST(WxImageOps, FailedAllocationGivesAnInvalidImage) {
  if (!testing::AddressSpaceCapWorks())
    GTEST_SKIP() << "address space cap has no effect under ASan";
  // 2048 x 2048 RGB: 12 MiB per result, three times the child's headroom.
  const RgbImage pixels = Noise(2048, 2048, 7);
  RgbImage other = pixels;
  // Flipping all bits turns a byte b into 255 - b, which never equals b, so the two images are
  // sure to differ.
  other.rgb[5] ^= 0xFF;
  const wxImage a = ToWxImage(pixels), b = ToWxImage(other);
  ASSERT_TRUE(a.IsOk() && b.IsOk());
  // The inputs and the expected score are made before memory runs short, so that only the call
  // under test can fail for lack of it.
  const uint32_t expected = ScorePixels(pixels.view(), other.view());
  using testing::WithoutMemory;
  EXPECT_EQ(WithoutMemory([&] { return ToWxImage(pixels).IsOk() ? 1 : 0; }), 0);
  // The result tells the failures apart: 1 for a map that was made after all, 2 for a wrong score,
  // 0 for the expected outcome.
  EXPECT_EQ(WithoutMemory([&] {
              uint32_t score = 0;
              std::unique_ptr<wxImage> map(MakeDifferenceMap(a, b, 255, score));
              return map->IsOk() ? 1 : score != expected ? 2 : 0;
            }),
            0)
      << "an invalid map, and still the exact score";
  // The counter-check: a 4 x 4 image still fits, so the failures above come from the size of the
  // results and not from every allocation failing.
  EXPECT_EQ(WithoutMemory([] { return ToWxImage(RgbImage(4, 4)).IsOk() ? 0 : 1; }), 0);
}
#endif

}  // namespace
}  // namespace tb
