// Where an image panel draws: the largest square that fits a w x h client
// area, centred horizontally (an odd surplus leaves the extra column on the
// right) and at the top.
#pragma once

namespace tb::ui {

struct SquareFit {
  int side = 0;
  int offsetX = 0;
};
SquareFit FitSquare(int w, int h);

}  // namespace tb::ui
