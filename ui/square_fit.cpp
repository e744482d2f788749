/*
 * Sizes a square by the shorter dimension, with negatives counting as 0.
 */
#include "ui/square_fit.h"

#include <algorithm>

namespace tb::ui {

SquareFit FitSquare(int w, int h) {
  SquareFit f;
  f.side = std::max(0, std::min(w, h));
  f.offsetX = (w - f.side) / 2;
  return f;
}

}  // namespace tb::ui
