// wxImage faces of the pixel kernels. Each returns a new heap image that the
// caller owns; only colour bytes are read, and results carry no alpha.
// When memory for a result's pixels cannot be had, the result is an empty
// (invalid) image.
#pragma once

#include <wx/image.h>

#include <cstdint>

#include "imaging/image_view.h"

namespace tb {

// The colour bytes of a wxImage (empty view for an invalid image).
ImageView ViewOf(const wxImage& image);

// A wxImage over a copy of the pixels (invalid image when empty).
wxImage ToWxImage(const RgbImage& pixels);

// Layer 0 and up to three more layers, each through its mask. A missing,
// empty or mis-sized layer or mask ends the chain. An empty base gives an
// empty (invalid) image.
wxImage* ComposeLayers(const wxImage& base, const wxImage* layer1, const wxImage* layer2,
                       const wxImage* layer3, const wxImage* mask1, const wxImage* mask2,
                       const wxImage* mask3);

// Difference map of a against b with threshold t (255: gradient), the
// summed distance in score. An empty or mis-sized pair gives an empty image
// and EmptyScore.
wxImage* MakeDifferenceMap(const wxImage& a, const wxImage& b, uint8_t t, uint32_t& score);

// dst becomes src with every colour byte inverted (no alpha). An empty
// source gives an empty destination.
void InvertImage(wxImage& dst, const wxImage& src);

}  // namespace tb
