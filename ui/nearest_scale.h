// Nearest-neighbour resampling for the image panels. The library's own
// Scale averages blocks when shrinking by a whole factor; the panels must
// show the tile's real pixels at every size, so they sample here.
#pragma once

#include <wx/image.h>

namespace tb::ui {

// Each destination pixel takes the source pixel under its centre. Colour
// bytes only; an invalid source or a zero size gives an invalid image.
wxImage ScaleNearest(const wxImage& source, int width, int height);

// The largest square that fits a w x h client area, centred horizontally
// (an odd surplus leaves the extra column on the right) and at the top.
struct SquareFit {
  int side = 0;
  int offsetX = 0;
};
SquareFit FitSquare(int w, int h);

}  // namespace tb::ui
