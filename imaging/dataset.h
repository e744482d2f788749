// Everything a headless program needs from a working directory: the
// ranking, the candidates and masks. The records are loaded separately.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "data/nearest_table.h"
#include "data/result.h"
#include "imaging/image_assets.h"
#include "imaging/tile_composite.h"

namespace tb {

struct Dataset {
  std::filesystem::path dir;
  NearestTable nearest{NearestTable::Uninitialized{}};
  std::vector<RgbImage> candidates = std::vector<RgbImage>(kCandidateCount);
  std::vector<RgbImage> masks = std::vector<RgbImage>(kMaskCount);
  AssetViews views;  // points into candidates and masks; never copy a Dataset
  AssetReport report;

  Dataset() = default;
  Dataset(const Dataset&) = delete;
  Dataset& operator=(const Dataset&) = delete;

  // Target image of a tile at the common size (Failure when missing).
  Result<RgbImage> target(uint32_t tile) const { return LoadTargetImage(dir, tile, report.side); }
};

// Fails only when the ranking cannot be used; asset problems are listed in
// the report and the affected images left empty.
Result<std::unique_ptr<Dataset>> LoadDataset(const std::filesystem::path& dir);

}  // namespace tb
