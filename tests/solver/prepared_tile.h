// A fixture tile in the forms the search reads it: the prepared assets at
// its size, the target on the coarse grid and in blocks, and its true
// breakdown.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "solver/breakdown.h"
#include "solver/prepared_assets.h"
#include "solver_fixture.h"

namespace tb::testing {

struct PreparedTile {
  std::shared_ptr<const solver::PreparedAssets> assets;  // null when the tile is missing
  std::vector<uint8_t> sampled, blocked;
  solver::Breakdown truth;
};

// Tile 0..3 of SharedKnownTruth(); with `noise`, every channel of the
// target moved by a fixed pseudo-random -noise..+noise first.
inline PreparedTile PrepareTile(uint32_t tile, int noise = 0) {
  const KnownTruthDataset& k = SharedKnownTruth();
  const Dataset& d = *k.data;
  PreparedTile out;
  auto target = d.target(tile);
  if (!target) {
    ADD_FAILURE() << "fixture tile " << tile << " is missing";
    return out;
  }
  RgbImage image = target.value();
  uint8_t* bytes = image.rgb.data();
  uint32_t state = tile * 2654435761u + 1;
  for (size_t i = 0; i < image.rgb.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const int moved = int(bytes[i]) + int((state >> 16) % uint32_t(2 * noise + 1)) - noise;
    bytes[i] = uint8_t(std::clamp(moved, 0, 255));
  }
  const ImageView view = image.view();
  out.assets = solver::PrepareAssets(d.views, view.width);
  if (!out.assets) return out;
  out.sampled = solver::SamplePlanar(solver::ToPlanar(view), out.assets->side, out.assets->stride);
  out.blocked = solver::ToBlocks(view, out.assets->blocks);
  out.truth = solver::FromRecord(d.nearest, tile, k.truth[tile]);
  return out;
}

}  // namespace tb::testing
