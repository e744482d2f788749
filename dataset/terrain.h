// Synthetic terrain textures for the demo dataset's source tiles: grass,
// sand, water, rock, snow, dirt, swamp, cobbles, gravel and lava, each from
// noise coloured by its own palette, most with some structure (ripples,
// cracks, pebbles, stones). Every tile gets its own parameters and colour
// shift from the seed, so no two are alike. Seamless (they wrap around).
#pragma once

#include <cstdint>

#include "imaging/image_view.h"

namespace tb::dataset {

inline constexpr unsigned kTerrainKinds = 10;

// Name of the kind of source tile `index` ("grass", "sand", ...).
const char* TerrainKindName(unsigned index);

// Source tile `index` at side x side, RGB.
RgbImage MakeTerrainTile(unsigned index, int side, uint64_t seed);

}  // namespace tb::dataset
