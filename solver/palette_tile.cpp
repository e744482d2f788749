#include "solver/palette_tile.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tb::solver {

size_t ColoursUpTo(ImageView image, size_t limit) {
  std::vector<uint32_t> colours(image.pixels());
  for (size_t p = 0; p < colours.size(); ++p) {
    const uint8_t* c = image.rgb + 3 * p;
    colours[p] = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
  }
  std::sort(colours.begin(), colours.end());
  const auto distinct = size_t(std::unique(colours.begin(), colours.end()) - colours.begin());
  return std::min(distinct, limit + 1);
}

bool PaletteExplains(ImageView target, ImageView composite) {
  return target.matches(composite) && ColoursUpTo(target, kIndexedColours) <= kIndexedColours &&
         ColoursUpTo(composite, kIndexedColours) > kIndexedColours;
}

}  // namespace tb::solver
