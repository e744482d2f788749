// The picture of one overview cell: the tile's target and the composite of
// its record side by side, each scaled to `side` pixels (nearest
// neighbour, as the main window's panels). The composite comes from the
// core's compositing path, the same as the main window's view and the
// score. A missing image leaves its half blank. No window needed.
#pragma once

#include <wx/image.h>

#include <cstdint>
#include <filesystem>

#include "data/nearest_table.h"
#include "data/tile_record.h"
#include "imaging/tile_composite.h"

namespace tb::ui {

inline constexpr int kThumbnailGap = 4;

struct ThumbnailSource {
  const NearestTable* nearest = nullptr;
  AssetViews assets;
  std::filesystem::path dir;  // holds unical/
  int assetSide = 0;          // the tiles' common side (0: none)
};

// (2 side + kThumbnailGap) x side.
wxImage MakeThumbnail(const ThumbnailSource& source, uint32_t tile, const TileRecord& record,
                      int side);

}  // namespace tb::ui
