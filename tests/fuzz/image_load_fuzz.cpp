// Image files as anyone may have made them (odd sizes, palettes, grey,
// alpha, 16 bits per channel, truncation, other formats): the load either
// fails cleanly or gives an image the pixel kernels can work on at its own
// size, and a target of the wrong size is refused.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

#include "imaging/headless_runtime.h"
#include "imaging/image_assets.h"
#include "imaging/wx_image_ops.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/fixture_dataset.h"

namespace {

bool SamePixels(const wxImage& a, const wxImage& b) {
  const tb::ImageView va = tb::ViewOf(a), vb = tb::ViewOf(b);
  if (!va.matches(vb)) return false;
  return std::equal(va.rgb, va.rgb + va.bytes(), vb.rgb);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tb::HeadlessRuntime runtime;
  static const std::filesystem::path dir = tb::testing::MakeTempDir("tb-fuzz-image");
  const std::filesystem::path file = dir / tb::TargetTilePath(0);
  static bool made = (std::filesystem::create_directories(file.parent_path()), true);
  (void)made;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }

  const wxImage img = tb::LoadImageQuietly(file);
  if (!img.IsOk()) {
    FUZZ_CHECK(!tb::LoadTargetImage(dir, 0, 0).ok());
    return 0;
  }
  const int w = img.GetWidth(), h = img.GetHeight();
  FUZZ_CHECK(w > 0 && h > 0 && img.GetData() != nullptr);
  FUZZ_CHECK(w <= tb::kMaxImageSide && h <= tb::kMaxImageSide);
  const tb::ImageView view = tb::ViewOf(img);
  FUZZ_CHECK(view.bytes() == size_t(w) * size_t(h) * 3);

  // A target is taken only at the common size.
  for (int side : {0, 4, w}) {
    auto target = tb::LoadTargetImage(dir, 0, side);
    FUZZ_CHECK(target.ok() == (side == 0 || (side == w && side == h)));
  }

  // Four quarter turns give the image back; inverting twice too.
  wxImage turned = img;
  for (int r = 0; r < 4; ++r) turned = turned.Rotate90(false);
  FUZZ_CHECK(SamePixels(turned, img));
  wxImage inverted, back;
  tb::InvertImage(inverted, img);
  tb::InvertImage(back, inverted);
  FUZZ_CHECK(SamePixels(back, img) && !inverted.HasAlpha());

  // An image against itself scores 0; against its inverse the map has its
  // size; the composite of it over itself through itself keeps its size.
  uint32_t score = 1;
  std::unique_ptr<wxImage> same(tb::MakeDifferenceMap(img, img, 255, score));
  FUZZ_CHECK(score == 0 && same->GetWidth() == w && same->GetHeight() == h);
  std::unique_ptr<wxImage> diff(tb::MakeDifferenceMap(img, inverted, 128, score));
  FUZZ_CHECK(diff->GetWidth() == w && diff->GetHeight() == h);
  std::unique_ptr<wxImage> composite(
      tb::ComposeLayers(img, &img, &inverted, nullptr, &img, &inverted, nullptr));
  FUZZ_CHECK(composite->GetWidth() == w && composite->GetHeight() == h);
  // A mis-sized partner ends the chain instead of reading past it.
  if (w != h) {
    const wxImage other = img.Rotate90(false);
    std::unique_ptr<wxImage> partial(
        tb::ComposeLayers(img, &other, nullptr, nullptr, &other, nullptr, nullptr));
    FUZZ_CHECK(SamePixels(*partial, img));
    std::unique_ptr<wxImage> none(tb::MakeDifferenceMap(img, other, 255, score));
    FUZZ_CHECK(score == tb::EmptyScore && !none->IsOk());
  }
  return 0;
}
