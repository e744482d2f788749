// The candidates and masks in the form the search reads them: each image as
// three colour planes (all reds, then greens, then blues), and for every mask
// the bitmaps of the pixels it shows fully (255 in every channel) and hides
// fully (0). Built once per set of assets and shared by every search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "data/tile_record.h"
#include "imaging/image_view.h"
#include "imaging/tile_composite.h"

namespace tb::solver {

// One bit per pixel, pixel p in bit p % 64 of word p / 64.
using Bitmap = std::vector<uint64_t>;

struct PreparedAssets {
  int side = 0;
  size_t pixels = 0;  // side * side
  size_t words = 0;   // 64-bit words of a pixel bitmap
  // Planar copies; empty for an image that is missing or of another size.
  std::vector<std::vector<uint8_t>> candidates;  // kCandidateCount
  std::vector<std::vector<uint8_t>> masks;       // kMaskCount
  std::vector<uint16_t> usableCandidates;        // ascending
  std::vector<uint8_t> usableMasks;              // ascending
  std::vector<Bitmap> maskFull, maskZero;        // per mask
  std::vector<uint32_t> maskFullCount;
};

// The prepared form of `assets` at the size `side`; the same object for the
// same images (cached; safe to call from several threads). Null when side
// is 0.
std::shared_ptr<const PreparedAssets> PrepareAssets(const AssetViews& assets, int side);

// Interleaved RGB of `view` (side x side) as three planes.
std::vector<uint8_t> ToPlanar(ImageView view);

}  // namespace tb::solver
