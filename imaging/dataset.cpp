/*
 * Loads the ranking first and gives up if that fails, then the images, whose problems only reach
 * the report.
 */
#include "imaging/dataset.h"

#include "data/local_files.h"

namespace tb {

Result<std::unique_ptr<Dataset>> LoadDataset(const std::filesystem::path& dir) {
  auto ds = std::make_unique<Dataset>();
  ds->dir = dir;
  if (auto st = LoadNearestTable(dir, ds->nearest); !st) return st.failure();
  ds->report = LoadImageAssets(dir, std::span<RgbImage, kCandidateCount>(ds->candidates),
                               std::span<RgbImage, kMaskCount>(ds->masks));
  // Taken last, once loading has filled the images the views point into.
  ds->views = ViewsOf(std::span<const RgbImage, kCandidateCount>(ds->candidates),
                      std::span<const RgbImage, kMaskCount>(ds->masks));
  return ds;
}

}  // namespace tb
