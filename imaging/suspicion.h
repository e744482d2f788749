// How likely a tile's breakdown is wrong, from what its composite leaves
// unexplained of the tile. On a tile stored with noise or with a palette
// every breakdown leaves an error, the true one too, so the score alone
// cannot tell a right breakdown from a wrong one; what can is the shape of
// the error:
//  - Storage leaves a bounded error on every pixel. Noise moves each
//    channel by at most a few units; a palette replaces each colour by the
//    nearest of the tile's own colours. A wrong or missing layer leaves
//    errors beyond that bound where it shows. The measure is the distance
//    left beyond the bound the tile's own error sets (see SuspicionParts).
//  - A layer found under the wrong mask, or a stack found the other way up
//    (the base under a layer is, up to rounding, the layer under the base
//    through the inverse mask), leaves an error within the bound that leans
//    one way wherever the layer blends: the error correlates with the
//    direction in which that layer would change the composite. Storage
//    noise does not.
// The result depends on the tile's image, the breakdown and the images it
// uses alone, and is the same bits on every build.
//
// Use: SuspicionOf(layers, assets, target); NeedsPerson(s) for the tiles
// whose breakdown is most likely wrong. Sorting by the measure, highest
// first, puts the wrong breakdowns of a set first.
#pragma once

#include <optional>

#include "imaging/image_view.h"
#include "imaging/tile_composite.h"

namespace tb {

// The measure's threshold: a breakdown whose suspicion reaches it is most
// likely wrong, and worth a deeper search or a person's eye. Of the
// breakdowns a default search leaves 64 or more above the truth, 94 to
// 100 % reach it on the demo sets (noise 3, a palette, a palette after
// noise 3); of those at most as high as the truth, about 2 % of noisy
// tiles reach it (most of them off the truth on a few pixels), 1 % of
// paletted ones and under 1 in 1000 paletted after noise.
inline constexpr double kNeedsPerson = 8;

struct SuspicionParts {
  // The tile holds at most 256 colours, and at most half as many as it has
  // pixels: taken as stored with a palette.
  bool palette = false;
  // The distance its composite leaves unexplained, in the score's units.
  // Without a palette: per channel, what exceeds the 90th percentile of the
  // tile's channel errors. With one: per pixel, how far the composite lies
  // outside the region of colours the palette maps to the tile's colour
  // there, beyond twice that distance's 90th percentile plus one.
  double unexplained = 0;
  // The strongest lean of the error along a layer's blend: for each layer
  // above the base, the error where its mask blends (neither 0 nor 255),
  // signed by the direction that layer moves the composite there and
  // weighted by how much of it the layers above let through, summed in
  // 4 x 4 blocks; the blocks' sum over the root of their sum of squares
  // (about a standard normal for an error that does not lean). The largest
  // over the layers, 0 when none is positive.
  double blendLean = 0;
  // What the two make together: unexplained, and 3 (blendLean - 2.5) more
  // when blendLean exceeds 2.5.
  double suspicion = 0;
};

// The parts of the measure; nothing when the target is empty, or the
// composite cannot be made (an image the breakdown uses is missing or of
// another size) or differs from the target in size.
std::optional<SuspicionParts> SuspicionPartsOf(const TileLayers& layers, const AssetViews& assets,
                                               ImageView target);

// The measure itself: 0 for a composite equal to the target, higher the
// more likely the breakdown is wrong.
std::optional<double> SuspicionOf(const TileLayers& layers, const AssetViews& assets,
                                  ImageView target);

inline bool NeedsPerson(double suspicion) {
  return suspicion >= kNeedsPerson;
}

}  // namespace tb
