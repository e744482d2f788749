#include "dataset/palette_quantiser.h"

#include <algorithm>
#include <utility>

#include "dataset/median_cut.h"

namespace tb::dataset {

std::string_view QuantiserName(PaletteQuantiser q) {
  return q == PaletteQuantiser::MedianCut ? "median" : "imagequant";
}

std::optional<PaletteQuantiser> QuantiserNamed(std::string_view name) {
  for (PaletteQuantiser q : {PaletteQuantiser::ImageQuant, PaletteQuantiser::MedianCut})
    if (name == QuantiserName(q)) return q;
  return std::nullopt;
}

RgbImage ExpandPalette(const PaletteImage& image) {
  RgbImage out(image.width, image.height);
  for (size_t p = 0; p < image.indices.size(); ++p)
    std::copy_n(image.palette[image.indices[p]].begin(), 3, &out.rgb[3 * p]);
  return out;
}

PaletteImage CompactPalette(const PaletteImage& image) {
  PaletteImage out{image.width, image.height, {}, image.indices};
  // Old index -> new index, by first use.
  std::array<int, kPaletteColours> moved;
  moved.fill(-1);
  for (uint8_t& index : out.indices) {
    if (moved[index] < 0) {
      const auto& colour = image.palette[index];
      const auto same = std::find(out.palette.begin(), out.palette.end(), colour);
      moved[index] = int(same - out.palette.begin());
      if (same == out.palette.end()) out.palette.push_back(colour);
    }
    index = uint8_t(moved[index]);
  }
  return out;
}

bool PaletteQuantiserAvailable(PaletteQuantiser q) {
  return q == PaletteQuantiser::MedianCut || ImageQuantAvailable();
}

Result<PaletteImage> Quantise(ImageView image, PaletteQuantiser q) {
  if (q == PaletteQuantiser::MedianCut) return MedianCut(image);
  return QuantiseWithImageQuant(image);
}

Status QuantiseToPalette(RgbImage& image, PaletteQuantiser q) {
  auto indexed = Quantise(image.view(), q);
  if (!indexed) return indexed.failure();
  if (!image.empty()) image = ExpandPalette(indexed.value());
  return Ok();
}

}  // namespace tb::dataset
