/*
 * Checks nearest-neighbour scaling and the placing of a square in a window. The scaling tests use
 * sources whose pixels tell where they came from, so a blended or shifted sample shows up as a
 * wrong value. Degenerate sizes must give an invalid image or a side of 0.
 */
#include "ui/nearest_scale.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// An image whose pixel (x, y) is (x, y, x ^ y).
wxImage Coordinates(int w, int h) {
  wxImage img(w, h, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.SetRGB(x, y, (unsigned char)x, (unsigned char)y, (unsigned char)(x ^ y));
  return img;
}

TEST(ScaleNearest, ShrinkByWholeFactorSamplesInsteadOfAveraging) {
  // Alternating black and white columns: an average would give grey.
  wxImage stripes(4, 4, false);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      unsigned char v = (x % 2) ? 255 : 0;
      stripes.SetRGB(x, y, v, v, v);
    }
  wxImage half = tb::ui::ScaleNearest(stripes, 2, 2);
  ASSERT_TRUE(half.IsOk());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      const unsigned char v = half.GetRed(x, y);
      EXPECT_TRUE(v == 0 || v == 255) << int(v);
    }
}

TEST(ScaleNearest, EveryPixelIsTheSourcePixelUnderItsCentre) {
  const wxImage src = Coordinates(64, 32);
  for (auto [w, h] : {std::pair{200, 200}, {100, 100}, {32, 32}, {7, 3}, {64, 32}}) {
    wxImage out = tb::ui::ScaleNearest(src, w, h);
    ASSERT_EQ(out.GetWidth(), w);
    ASSERT_EQ(out.GetHeight(), h);
    EXPECT_FALSE(out.HasAlpha());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The centre of output pixel x in integer arithmetic, rounded down: at width 7, x = 3
        // gives 7 * 64 / 14 = 32. The last pixel stays inside: at width 200, 399 * 64 / 400 = 63.
        const int sx = (2 * x + 1) * 64 / (2 * w), sy = (2 * y + 1) * 32 / (2 * h);
        ASSERT_EQ(out.GetRed(x, y), sx) << w << "x" << h << " at " << x << "," << y;
        ASSERT_EQ(out.GetGreen(x, y), sy);
        ASSERT_EQ(out.GetBlue(x, y), sx ^ sy);
      }
  }
}

TEST(ScaleNearest, EmptySourceOrZeroSizeGivesNoImage) {
  EXPECT_FALSE(tb::ui::ScaleNearest(wxImage(), 10, 10).IsOk());
  EXPECT_FALSE(tb::ui::ScaleNearest(Coordinates(4, 4), 0, 10).IsOk());
  EXPECT_FALSE(tb::ui::ScaleNearest(Coordinates(4, 4), 10, 0).IsOk());
}

TEST(FitSquare, LargestSquareCentredHorizontallyAtTheTop) {
  // The side is the smaller dimension and x is half the spare width, rounded down: 201x100 gives
  // (201 - 100) / 2 = 50. A height of 0 still centres: 50 / 2 = 25.
  const struct {
    int w, h, side, x;
  } cases[] = {{300, 200, 200, 50}, {200, 300, 200, 0}, {201, 100, 100, 50},
               {100, 100, 100, 0},  {0, 50, 0, 0},      {50, 0, 0, 25}};
  for (const auto& c : cases) {
    const tb::ui::SquareFit f = tb::ui::FitSquare(c.w, c.h);
    EXPECT_EQ(f.side, c.side) << c.w << "x" << c.h;
    EXPECT_EQ(f.offsetX, c.x) << c.w << "x" << c.h;
  }
}

}  // namespace
