// PNG bytes to the core's RGB pixels, the same bytes the window's toolkit
// has always made of the same file: palettes expanded, grey turned to RGB
// (1-, 2- and 4-bit grey scaled to 0..255), 16-bit samples cut to their
// high byte, interlaced pictures put together, any alpha (an alpha channel
// or a tRNS chunk) read and then dropped, and no gamma applied (gAMA,
// cHRM, sRGB, iCCP and sBIT change nothing).
//
// One contract, two implementations, one of which the build chooses as
// DecodePng (TB_PNG_DECODER): libpng (png_decode_libpng.cpp), and
// stb_image (png_decode_stb.cpp), for builds that have no libpng such as
// WebAssembly. Both are built natively and checked against each other.
#pragma once

#include <cstdint>
#include <span>

#include "data/result.h"
#include "imaging/image_view.h"

namespace tb {

// Largest width or height a picture may have. Tiles and masks are far
// smaller; a file of a few bytes can claim a huge picture, which would
// cost seconds and gigabytes in every rotation and kernel that follows.
inline constexpr int kMaxImageSide = 4096;

// The picture of one whole PNG file held in memory. Fails (BadValue) for
// anything that is not a valid PNG, for a picture wider or higher than
// kMaxImageSide, and (ReadFailed) when memory for it cannot be had.
Result<RgbImage> DecodePng(std::span<const uint8_t> png);

// The two implementations by name.
Result<RgbImage> DecodePngWithLibpng(std::span<const uint8_t> png);
Result<RgbImage> DecodePngWithStb(std::span<const uint8_t> png);

}  // namespace tb
