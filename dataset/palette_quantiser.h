// Storage of the era: an image reduced to a palette of at most 256 colours
// and expanded back to RGB, as a tile kept as an indexed image reads.
// One implementation uses libimagequant (its default speed, no dithering);
// builds without it have one that only reports that it is missing.
#pragma once

#include "data/result.h"
#include "imaging/image_view.h"

namespace tb::dataset {

inline constexpr int kPaletteColours = 256;

// Whether this build can quantise (false where the library is not linked).
bool PaletteQuantiserAvailable();

// Replaces every pixel of `image` by its palette colour, from a palette of
// at most kPaletteColours colours chosen for this image alone. The same
// pixels give the same bytes on every run, whatever the thread count.
// Fails (image unchanged) when this build has no quantiser or the library
// gives up (out of memory).
Status QuantiseToPalette(RgbImage& image);

}  // namespace tb::dataset
