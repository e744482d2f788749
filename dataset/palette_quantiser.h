// Storage of the era: an image reduced to a palette of at most 256 colours,
// as a tile kept as an indexed image holds it, and expanded back to RGB.
// Two ways of choosing the palette: libimagequant (its default speed, no
// dithering; builds without it have one that only reports that it is
// missing) and a median cut of our own (median_cut.h), which every build
// has.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "data/result.h"
#include "imaging/image_view.h"

namespace tb::dataset {

inline constexpr int kPaletteColours = 256;

enum class PaletteQuantiser {
  ImageQuant,  // libimagequant
  MedianCut,
};

// The quantiser's name on the command line ("imagequant", "median") and
// back; nothing for another name.
std::string_view QuantiserName(PaletteQuantiser q);
std::optional<PaletteQuantiser> QuantiserNamed(std::string_view name);

// An image as an indexed image keeps it: each pixel an index into the
// palette. The palettes made here hold distinct colours, each used by at
// least one pixel.
struct PaletteImage {
  int width = 0;
  int height = 0;
  std::vector<std::array<uint8_t, 3>> palette;  // at most kPaletteColours
  std::vector<uint8_t> indices;                 // width * height, rows from the top
};

// The RGB image the indexed one shows.
RgbImage ExpandPalette(const PaletteImage& image);

// The same pixels with the palette cut to the colours used, each once:
// indices moved to the first entry of their colour.
PaletteImage CompactPalette(const PaletteImage& image);

// Whether this build has the quantiser (libimagequant is not linked
// everywhere).
bool PaletteQuantiserAvailable(PaletteQuantiser q);

// `image` with a palette of at most kPaletteColours colours chosen for it
// alone (an image of no more colours keeps them exactly). The same pixels
// give the same bytes on every run, whatever the thread count. Fails when
// this build has no such quantiser or the library gives up (out of memory).
Result<PaletteImage> Quantise(ImageView image, PaletteQuantiser q);

// Replaces every pixel of `image` by its palette colour (Quantise, then
// ExpandPalette); on a failure the image is unchanged.
Status QuantiseToPalette(RgbImage& image, PaletteQuantiser q);

// The libimagequant build's part (palette_quantiser_imagequant.cpp, or
// palette_quantiser_none.cpp where the library is missing).
bool ImageQuantAvailable();
Result<PaletteImage> QuantiseWithImageQuant(ImageView image);

}  // namespace tb::dataset
