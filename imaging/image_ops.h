// Whole-image operations of the core on its own pixel type: each takes
// views and returns a new image. When memory for a result's pixels cannot
// be had, the result is an empty image (every caller checks), never an
// exception.
#pragma once

#include <cstdint>

#include "imaging/image_view.h"

namespace tb {

// A copy of the pixels (empty for an empty view).
RgbImage CopyImage(ImageView image);

// The image turned a quarter turn counter-clockwise, as seen with y
// pointing down: a w x h source gives an h x w image in which source pixel
// (x, y) lands at (y, w - 1 - x). Rotation r of the assets is r such turns,
// each made from the previous one.
RgbImage RotateCounterClockwise(ImageView image);

// Every colour byte becomes 255 minus itself.
RgbImage InvertImage(ImageView image);

// Difference map of a against b with threshold t (255: graded), and the
// summed distance in score. An empty or mis-sized pair gives an empty map
// and EmptyScore; without memory for the map, the map is empty and the
// score still exact.
RgbImage DifferenceMap(ImageView a, ImageView b, uint8_t t, uint32_t& score);

}  // namespace tb
