// A fixture dataset (16 x 16 noise tiles, hard-edged masks) whose tiles 0..3
// are rebuilt as the composites of known records with 1, 2, 3 and 4 layers.
#pragma once

#include <array>
#include <filesystem>
#include <memory>

#include "data/tile_record.h"
#include "imaging/dataset.h"

namespace tb::testing {

struct KnownTruthDataset {
  std::filesystem::path dir;
  std::unique_ptr<Dataset> data;
  std::array<TileRecord, 4> truth{};  // of tiles 0..3, each scoring 0
};

// Written once per test program; tiles 0..20 exist, 4..20 are noise.
const KnownTruthDataset& SharedKnownTruth();

}  // namespace tb::testing
