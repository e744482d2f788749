// A median cut palette: the image's colours, weighted by their pixels, are
// split into boxes of the colour cube, each time the box with the longest
// side along that side at its median pixel, until there are as many boxes
// as colours wanted or no box holds two colours; each box's colour is the
// rounded mean of its pixels, and each pixel takes its box's colour. Integer
// arithmetic and orders fixed by the colours alone: the same image gives the
// same palette in every build.
#pragma once

#include "dataset/palette_quantiser.h"
#include "imaging/image_view.h"

namespace tb::dataset {

// At most `colours` (1..kPaletteColours) colours; an image with no more
// keeps its own. An empty image gives an empty palette.
PaletteImage MedianCut(ImageView image, int colours = kPaletteColours);

}  // namespace tb::dataset
