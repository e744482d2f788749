// Undoing blends on the coarse grid. Where a layer's mask is 255 the image
// shows that layer's candidate as it is; where the mask M is below 255 the
// image is a blend, and once the layer L is known what lies beneath is
// (255 T - M L) / (255 - M), the more exactly the smaller M. Each grid
// point carries a tolerance that grows as blends are undone, and points
// under a mask too close to 255 become unknown.
#pragma once

#include <cstdint>
#include <vector>

#include "solver/bitmaps.h"
#include "solver/prepared_assets.h"

namespace tb::solver {

// The image at one depth of the stack, on the coarse grid.
struct Level {
  std::vector<uint8_t> colour, tolerance;  // planar, 3N each
  std::vector<uint8_t> known;              // N, 0 or 1
  Bitmap knownBits;
};

// The target itself, every point known within `tolerance`.
Level TopLevel(const PreparedAssets& a, const std::vector<uint8_t>& sampledTarget,
               uint8_t tolerance);

// The level beneath `candidate` blended through `mask` over it.
Level Undo(const PreparedAssets& a, const Level& up, uint8_t mask, uint16_t candidate);

// The candidate that, blended through `mask` over `below` (planar colours
// on the grid), gives `up`: known where `up` is and the mask covers at
// least a quarter in every channel, less exactly the lighter the mask.
Level Implied(const PreparedAssets& a, const Level& up, const std::vector<uint8_t>& below,
              uint8_t mask);

// For every usable candidate, the known points where it matches `level`
// within the tolerance: kCandidateCount bitmaps of a.sampleWords words.
std::vector<uint64_t> MatchAll(const PreparedAssets& a, const Level& level);

// The candidates with the most points set in `bits` & `region` (region null:
// all), best first, ties by lower index; at most `count`, with their counts.
std::vector<std::pair<uint32_t, uint16_t>> MostMatching(const PreparedAssets& a,
                                                        const std::vector<uint64_t>& bits,
                                                        const uint64_t* region, size_t count);

}  // namespace tb::solver
