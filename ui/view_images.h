// The pictures of one view refresh: a difference map per slot, the
// composite of the layers in use, and the composite's score against the
// target. No window needed (the benchmark runs it alone).
#pragma once

#include <wx/image.h>

#include <array>
#include <cstdint>

namespace tb::ui {

struct ViewInputs {
  const wxImage* target = nullptr;
  std::array<const wxImage*, 4> slots{};   // candidate shown in each slot
  std::array<const wxImage*, 4> layers{};  // layers 0..sel; null beyond
  std::array<const wxImage*, 3> masks{};   // mask k blends layer k + 1; null beyond
  uint8_t threshold = 255;                 // for the slot maps; 255 graded
};

// Replaces differenceMaps and composite, and returns the summed distance of
// composite and target (EmptyScore when they are not comparable).
uint32_t BuildViewImages(const ViewInputs& in, std::array<wxImage, 4>& differenceMaps,
                         wxImage& composite);

}  // namespace tb::ui
