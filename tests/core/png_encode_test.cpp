// Both PNG encoders: whatever pixels they are given, each decoder reads
// back exactly those pixels from their files.
#include "imaging/png_encode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "imaging/png_decode.h"

namespace tb {
namespace {

// Calls f once per channel and stores rows without padding. In a picture 33 wide, x 2, y 1, c 1
// goes to byte (33 + 2) * 3 + 1 = 106.
RgbImage Picture(int width, int height, const std::function<uint8_t(int x, int y, int c)>& f) {
  RgbImage image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        image.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] = f(x, y, c);
  return image;
}

uint8_t Noise(int x, int y, int c) {
  // The value depends on nothing but the coordinates, so the noise is the same in every run.
  // Unsigned products wrap, which the mixing relies on.
  uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(c) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return uint8_t(h >> 24);
}

TEST(PngEncode, BothEncodersKeepThePixelsExactly) {
  // Sizes and contents that take each row filter: one pixel, odd widths,
  // flat, smooth, noisy (stored rather than compressed), and wide rows.
  const struct {
    // The gradient reaches 32 * 7 + 16 * 3 + 2 * 80 = 432 and wraps at 256, so it has jumps as
    // well as smooth parts.
    const char* name;
    RgbImage image;
  } pictures[] = {
      {"1x1", Picture(1, 1, [](int, int, int c) { return uint8_t(50 * c + 7); })},
      {"flat 7x3", Picture(7, 3, [](int, int, int) { return uint8_t(200); })},
      {"gradient 33x17",
       Picture(33, 17, [](int x, int y, int c) { return uint8_t(x * 7 + y * 3 + c * 80); })},
      {"noise 64x64", Picture(64, 64, Noise)},
      {"extremes 5x9",
       Picture(5, 9, [](int x, int y, int c) { return uint8_t((x + y + c) % 2 ? 255 : 0); })},
      {"noise 4096x2", Picture(4096, 2, Noise)},
  };
  const struct {
    const char* name;
    // The common signature hides the level that libpng's encoder takes. 0 and 9 are the ends of
    // zlib's range, from stored to smallest.
    std::function<std::optional<std::string>(ImageView)> encode;
  } encoders[] = {
      {"libpng level 0", [](ImageView v) { return EncodePngWithLibpng(v, 0); }},
      {"libpng level 9", [](ImageView v) { return EncodePngWithLibpng(v, 9); }},
      {"stb_image_write", [](ImageView v) { return EncodePngWithStb(v); }},
  };
  for (const auto& p : pictures)
    for (const auto& e : encoders) {
      SCOPED_TRACE(std::string(p.name) + " by " + e.name);
      const auto png = e.encode(p.image.view());
      ASSERT_TRUE(png);
      // Only a view: png must stay alive until both decoders have read it.
      const std::span bytes(reinterpret_cast<const uint8_t*>(png->data()), png->size());
      // Each file goes through both decoders, so an encoder cannot pass just because its own
      // library reads its output.
      for (const auto& decoded : {DecodePngWithLibpng(bytes), DecodePngWithStb(bytes)}) {
        ASSERT_TRUE(decoded) << to_string(decoded.failure());
        EXPECT_EQ(decoded.value().width, p.image.width);
        EXPECT_EQ(decoded.value().height, p.image.height);
        EXPECT_TRUE(decoded.value().rgb == p.image.rgb);
      }
    }
}

TEST(PngEncode, AnEmptyImageHasNoFile) {
  EXPECT_FALSE(EncodePngWithLibpng(ImageView{}));
  EXPECT_FALSE(EncodePngWithStb(ImageView{}));
  // A default image has no pixels, so its view must be refused just like a default view.
  const RgbImage none;
  EXPECT_FALSE(EncodePngWithStb(none.view()));
}

}  // namespace
}  // namespace tb
