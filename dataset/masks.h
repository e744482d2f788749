// The twelve mask files of the demo dataset: for each shape (corner,
// diagonal, half) four sets that differ in the character of their edge.
// Each is drawn as rotation 0 expects it: the corner covers mostly the
// top-left quadrant, the diagonal the top-left triangle, the half the top
// half; white (255) shows the upper layer.
#pragma once

#include <cstdint>

#include "imaging/image_view.h"

namespace tb::dataset {

// set 0 soft ramp, 1 hard edge, 2 ragged edge, 3 wide blend.
const char* MaskSetName(unsigned set);

// Grey mask of shape 0..2 and set 0..3 at side x side.
RgbImage MakeDemoMask(unsigned shape, unsigned set, int side, uint64_t seed);

}  // namespace tb::dataset
