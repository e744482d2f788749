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

// For every candidate (indexed by candidate; unusable ones meaningless),
// the number of known points of `level`, within `region` when given, where
// it matches within the tolerance. With `maxPoints`, only about that many
// of those points, evenly spread over them, are counted.
std::vector<uint16_t> CountMatches(const PreparedAssets& a, const Level& level,
                                   const uint64_t* region, size_t maxPoints = SIZE_MAX);

// CountMatches(a, beneath, nullptr), where `beneath` is
// Undo(a, up, mask, candidate) and `upCounts` is CountMatches(a, up,
// nullptr): the points where the mask is 0 in every channel are the same
// in both levels, so only the others are counted, in each level, when that
// is fewer points.
std::vector<uint16_t> CountMatchesBeneath(const PreparedAssets& a, const Level& up,
                                          const std::vector<uint16_t>& upCounts,
                                          const Level& beneath, uint8_t mask);

// The known points of `level` where `candidate` matches within the
// tolerance: a.sampleWords words.
Bitmap MatchBits(const PreparedAssets& a, const Level& level, uint16_t candidate);

// The usable candidates with the highest counts, best first, ties by lower
// index; at most `count`, with their counts.
std::vector<std::pair<uint32_t, uint16_t>> MostMatching(const PreparedAssets& a,
                                                        const std::vector<uint16_t>& counts,
                                                        size_t count);

}  // namespace tb::solver
