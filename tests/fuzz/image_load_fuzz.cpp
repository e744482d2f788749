// Image files as anyone may have made them (odd sizes, palettes, grey,
// alpha, 16 bits per channel, truncation, other formats): the load either
// fails cleanly or gives an image the pixel kernels can work on at its own
// size, and a target of the wrong size is refused. Where both PNG decoders
// take a file, they give the same pixels.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "data/tile_record.h"
#include "imaging/image_assets.h"
#include "imaging/image_ops.h"
#include "imaging/pixel_kernels.h"
#include "imaging/png_decode.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/fixture_dataset.h"

namespace {

bool SamePixels(const tb::RgbImage& a, const tb::RgbImage& b) {
  return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto libpng = tb::DecodePngWithLibpng({data, size});
  const auto stb = tb::DecodePngWithStb({data, size});
  if (libpng && stb) FUZZ_CHECK(SamePixels(libpng.value(), stb.value()));

  static const std::filesystem::path dir = tb::testing::MakeTempDir("tb-fuzz-image");
  const std::filesystem::path file = dir / tb::TargetTilePath(0);
  static bool made = (std::filesystem::create_directories(file.parent_path()), true);
  (void)made;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }

  const tb::RgbImage img = tb::LoadImageQuietly(file);
  if (img.empty()) {
    FUZZ_CHECK(!tb::LoadTargetImage(dir, 0, 0).ok());
    return 0;
  }
  const int w = img.width, h = img.height;
  FUZZ_CHECK(w > 0 && h > 0);
  FUZZ_CHECK(w <= tb::kMaxImageSide && h <= tb::kMaxImageSide);
  const tb::ImageView view = img.view();
  FUZZ_CHECK(view.bytes() == size_t(w) * size_t(h) * 3 && img.rgb.size() == view.bytes());

  // A target is taken only at the common size.
  for (int side : {0, 4, w}) {
    auto target = tb::LoadTargetImage(dir, 0, side);
    FUZZ_CHECK(target.ok() == (side == 0 || (side == w && side == h)));
  }

  // Four quarter turns give the image back; inverting twice too.
  tb::RgbImage turned = img;
  for (int r = 0; r < 4; ++r) turned = tb::RotateCounterClockwise(turned.view());
  FUZZ_CHECK(SamePixels(turned, img));
  const tb::RgbImage inverted = tb::InvertImage(view);
  FUZZ_CHECK(SamePixels(tb::InvertImage(inverted.view()), img));

  // An image against itself scores 0; against its inverse the map has its
  // size; the composite of it over itself through itself keeps its size.
  uint32_t score = 1;
  const tb::RgbImage same = tb::DifferenceMap(view, view, 255, score);
  FUZZ_CHECK(score == 0 && same.width == w && same.height == h);
  const tb::RgbImage diff = tb::DifferenceMap(view, inverted.view(), 128, score);
  FUZZ_CHECK(diff.width == w && diff.height == h);
  const tb::RgbImage composite =
      tb::ComposePixels(view, {view, inverted.view(), {}}, {view, inverted.view(), {}});
  FUZZ_CHECK(composite.width == w && composite.height == h);
  // A mis-sized partner ends the chain instead of reading past it.
  if (w != h) {
    const tb::RgbImage other = tb::RotateCounterClockwise(view);
    FUZZ_CHECK(
        SamePixels(tb::ComposePixels(view, {other.view(), {}, {}}, {other.view(), {}, {}}), img));
    FUZZ_CHECK(tb::DifferenceMap(view, other.view(), 255, score).empty() &&
               score == tb::EmptyScore);
  }
  return 0;
}
