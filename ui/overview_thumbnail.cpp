/*
 * Builds a cell on a plain background, then pastes the target on the left and the composite on the
 * right, each only if its images are there.
 */
#include "ui/overview_thumbnail.h"

#include <algorithm>

#include "imaging/image_assets.h"
#include "ui/wx_image_ops.h"

namespace tb::ui {

namespace {

constexpr unsigned char kBlank = 0xE8;

void PasteScaled(wxImage& into, const wxImage& part, int x, int side) {
  if (!part.IsOk()) return;
  if (part.GetWidth() == side && part.GetHeight() == side)
    into.Paste(part, x, 0);
  else
    into.Paste(part.Scale(side, side, wxIMAGE_QUALITY_NORMAL), x, 0);
}

}  // namespace

wxImage MakeThumbnail(const ThumbnailSource& source, uint32_t tile, const TileRecord& record,
                      int side) {
  // The image is not cleared on creation because the fill below writes every byte: at side 64 that
  // is 132 * 64 * 3 = 25344.
  wxImage cell(2 * side + kThumbnailGap, side, false);
  std::fill(cell.GetData(), cell.GetData() + size_t(cell.GetWidth()) * size_t(side) * 3, kBlank);
  if (auto target = LoadTargetImage(source.dir, tile, source.assetSide); target)
    PasteScaled(cell, ToWxImage(target.value()), 0, side);
  // source.nearest is dereferenced unchecked, so the caller must have set it.
  const TileLayers layers = ResolveTileLayers(*source.nearest, tile, record);
  if (TileAssetsPresent(layers, source.assets))
    PasteScaled(cell, ToWxImage(ComposeTile(layers, source.assets)), side + kThumbnailGap, side);
  return cell;
}

}  // namespace tb::ui
