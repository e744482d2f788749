/*
 * Fills one view's pictures from borrowed images: the four slot maps first, then the composite,
 * which is scored against the target last because that score reads the new composite.
 */
#include "ui/view_images.h"

#include <memory>

#include "imaging/pixel_kernels.h"
#include "ui/wx_image_ops.h"

namespace tb::ui {

namespace {
// Takes over a heap image returned by the pixel operations.
void Assign(wxImage& member, wxImage* result) {
  // Assignment shares wxImage's reference-counted pixels, so deleting the heap wrapper leaves the
  // member's data alive.
  std::unique_ptr<wxImage> owned(result);
  member = *owned;
}
}  // namespace

uint32_t BuildViewImages(const ViewInputs& in, std::array<wxImage, 4>& differenceMaps,
                         wxImage& composite) {
  uint32_t unused = 0;
  for (size_t q = 0; q < 4; ++q)
    Assign(differenceMaps[q], MakeDifferenceMap(*in.target, *in.slots[q], in.threshold, unused));
  Assign(composite, ComposeLayers(*in.layers[0], in.layers[1], in.layers[2], in.layers[3],
                                  in.masks[0], in.masks[1], in.masks[2]));
  uint32_t score = 0;
  // Only the score is wanted; this map is freed on return.
  std::unique_ptr<wxImage> dropped(
      MakeDifferenceMap(composite, *in.target, kGradientThreshold, score));
  return score;
}

}  // namespace tb::ui
