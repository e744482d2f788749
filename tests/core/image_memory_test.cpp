// The image functions when the C allocator has no memory for a result: an
// empty image or a failure, never a write through a null buffer nor an
// exception. Each case runs in a child process whose address space is
// capped just above what it holds.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include "data/tile_record.h"
#include "imaging/image_ops.h"
#include "imaging/pixel_kernels.h"
#include "imaging/png_decode.h"
#include "imaging/png_encode.h"
#include "tests/support/without_memory.h"

namespace tb {
namespace {

using testing::WithoutMemory;

TEST(ImageMemory, FailedAllocationGivesAnEmptyImage) {
  if (!testing::AddressSpaceCapWorks())
    GTEST_SKIP() << "address space cap has no effect under ASan";
  // 2048 x 2048 RGB: 12 MiB per result, three times the child's headroom.
  const int side = 2048;
  RgbImage a(side, side);
  for (size_t i = 0; i < a.rgb.size(); ++i) a.rgb[i] = uint8_t(i * 7);
  RgbImage b = a;
  b.rgb[5] ^= 0xFF;
  const uint32_t expected = ScorePixels(a.view(), b.view());

  EXPECT_EQ(WithoutMemory([&] { return CopyImage(a.view()).empty() ? 0 : 1; }), 0);
  EXPECT_EQ(WithoutMemory([&] { return RotateCounterClockwise(a.view()).empty() ? 0 : 1; }), 0);
  EXPECT_EQ(WithoutMemory([&] { return InvertImage(a.view()).empty() ? 0 : 1; }), 0);
  EXPECT_EQ(WithoutMemory([&] {
              uint32_t score = 0;
              const RgbImage map = DifferenceMap(a.view(), b.view(), 255, score);
              return !map.empty() ? 1 : score != expected ? 2 : 0;
            }),
            0)
      << "an empty map, and still the exact score";
  // The same calls with memory to spare do give their images.
  EXPECT_EQ(WithoutMemory([] { return CopyImage(RgbImage(4, 4).view()).empty() ? 1 : 0; }), 0);
}

TEST(ImageMemory, DecodersFailWithoutMemoryForThePicture) {
  if (!testing::AddressSpaceCapWorks())
    GTEST_SKIP() << "address space cap has no effect under ASan";
  // A flat picture at the size bound: a small file, 48 MiB of pixels.
  // Blocks that large are always mapped afresh, never taken from memory
  // that the tests before have freed.
  const auto png = EncodePng(RgbImage(kMaxImageSide, kMaxImageSide).view(), 1);
  ASSERT_TRUE(png);
  ASSERT_LT(png->size(), size_t(1) << 20);
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(png->data()), png->size());
  for (auto decode : {DecodePngWithLibpng, DecodePngWithStb}) {
    EXPECT_EQ(WithoutMemory([&] {
                auto got = decode(bytes);
                return got ? 1 : got.error() == Error::ReadFailed ? 0 : 2;
              }),
              0);
    EXPECT_TRUE(decode(bytes)) << "with memory to spare";
  }
}

}  // namespace
}  // namespace tb

#endif  // !_WIN32
