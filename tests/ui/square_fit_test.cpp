/*
 * Checks FitSquare over a table of sizes: the side is the smaller dimension and the offset is half
 * the leftover width, rounded down, so 201x100 gives 50.
 */
#include "ui/square_fit.h"

#include <gtest/gtest.h>

namespace {

TEST(FitSquare, LargestSquareCentredHorizontallyAtTheTop) {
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
