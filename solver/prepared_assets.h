// The candidates and masks in the form the search reads them: each image as
// three colour planes (all reds, then greens, then blues), at full size and
// on a coarse grid, and for every mask the bitmap of the grid points it
// shows fully (255 in every channel). Built once per set of assets and
// shared by every search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "data/tile_record.h"
#include "imaging/image_view.h"
#include "imaging/tile_composite.h"
#include "solver/bitmaps.h"

namespace tb::solver {

inline constexpr size_t kBlockPixels = 16;

// Loops over every candidate at a grid point run over this many lanes: the
// candidates padded to whole 64-byte vectors (the padding is 0), so that no
// copy of such a loop ends in a scalar remainder longer than its body.
inline constexpr size_t kCandidateLanes = (kCandidateCount + 63) / 64 * 64;

// Beyond this mask value the estimate of what lies beneath a layer is too
// coarse to help (its tolerance would grow more than fourfold).
inline constexpr int kMaxUndoneMask = 191;

struct PreparedAssets {
  int side = 0;
  size_t pixels = 0;  // side * side
  // Runs of kBlockPixels pixels, `blocks` of them (the last padded with
  // black); per mask and block, 1 where the mask is not 0 somewhere
  // (blockShown) and where it is 255 everywhere, in every channel
  // (blockFull).
  size_t blocks = 0;
  std::vector<std::vector<uint8_t>> blockShown, blockFull;
  // Copies in blocks (see ToBlocks); empty for an image that is missing or
  // of another size.
  std::vector<std::vector<uint8_t>> candidates;  // kCandidateCount
  std::vector<std::vector<uint8_t>> masks;       // kMaskCount
  std::vector<uint16_t> usableCandidates;        // ascending
  std::vector<uint8_t> candidateUsable;          // kCandidateCount: 0xFF usable, else 0
  std::vector<uint8_t> usableMasks;              // ascending

  // A coarser grid for the first, broad steps of the search: every
  // `stride`-th pixel in each direction, `samples` of them, planar.
  int stride = 1;
  size_t samples = 0;
  size_t sampleWords = 0;
  std::vector<std::vector<uint8_t>> sampledCandidates, sampledMasks;
  std::vector<Bitmap> sampledMaskFull;  // 255 in every channel
  // The same grid, point by point: channel ch of candidate c at point i is
  // byPoint[(ch * samples + i) * kCandidateLanes + c] (0 when unusable, and
  // in the padding).
  std::vector<uint8_t> byPoint;
  // Each mask's value on the grid as a fraction (the mean of its
  // channels over 255): maskWeights[m * samples + i].
  std::vector<float> maskWeights;
};

// The grid points of `planar` (side x side) taken every `stride` pixels.
std::vector<uint8_t> SamplePlanar(const std::vector<uint8_t>& planar, int side, int stride);

// The prepared form of `assets` at the size `side`. Null when side is 0.
std::shared_ptr<const PreparedAssets> PrepareAssets(const AssetViews& assets, int side);

// Prepared assets kept for the searches of many tiles, made once per size
// on first use (safe to call from several threads). The owner promises that
// the images it is asked about do not change while it lives.
class PreparedCache {
 public:
  std::shared_ptr<const PreparedAssets> get(const AssetViews& assets, int side);

 private:
  std::mutex mutex_;
  std::shared_ptr<const PreparedAssets> prepared_;
};

// Interleaved RGB of `view` (side x side) as three planes.
std::vector<uint8_t> ToPlanar(ImageView view);

// `view` in `blocks` blocks of kBlockPixels pixels, each block its reds,
// then its greens, then its blues; pixels past the image are black. A run
// of blocks is one run of bytes.
std::vector<uint8_t> ToBlocks(ImageView view, size_t blocks);

}  // namespace tb::solver
