// The one meeting point of the core's images (imaging/image_view.h) and the
// toolkit's wxImage, for the window and its tests: conversions both ways,
// the assets loaded into wxImage arrays, and wxImage faces of the pixel
// kernels. Results carry no alpha; only colour bytes are read. When memory
// for a result's pixels cannot be had, the result is an empty (invalid)
// image.
#pragma once

#include <wx/image.h>

#include <cstdint>
#include <filesystem>
#include <span>

#include "data/tile_record.h"
#include "imaging/image_assets.h"
#include "imaging/image_view.h"
#include "imaging/tile_composite.h"

namespace tb {

// Registers the toolkit's image handlers once.
void EnsureImageHandlers();

// The colour bytes of a wxImage (empty view for an invalid image).
ImageView ViewOf(const wxImage& image);

// A wxImage over a copy of the pixels (invalid image when empty).
wxImage ToWxImage(ImageView pixels);
inline wxImage ToWxImage(const RgbImage& pixels) {
  return ToWxImage(pixels.view());
}

// A copy of the colour bytes (empty for an invalid image).
RgbImage FromWxImage(const wxImage& image);

// The assets as LoadImageAssets (imaging/image_assets.h) loads them, each
// turned into a wxImage.
AssetReport LoadImageAssets(const std::filesystem::path& dir,
                            std::span<wxImage, kCandidateCount> candidates,
                            std::span<wxImage, kMaskCount> masks);

// Views of every candidate and mask, for the kernels.
AssetViews ViewsOf(std::span<const wxImage, kCandidateCount> candidates,
                   std::span<const wxImage, kMaskCount> masks);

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

}  // namespace tb
