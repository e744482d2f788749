#include "dataset/median_cut.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace tb::dataset {
namespace {

uint32_t Packed(const uint8_t* p) {
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

uint8_t Channel(uint32_t colour, unsigned ch) {
  return uint8_t(colour >> (16 - 8 * ch));
}

// One colour of the image and how many pixels have it.
struct Colour {
  uint32_t rgb;
  uint32_t pixels;
};

// The colours [first, end) of the list.
struct Box {
  size_t first, end;
  uint64_t pixels;
  unsigned longest;  // channel of the longest side
  int length;        // that side's length (max - min)
};

Box Measure(const std::vector<Colour>& colours, size_t first, size_t end) {
  Box box{first, end, 0, 0, -1};
  std::array<int, 3> low{255, 255, 255}, high{0, 0, 0};
  for (size_t i = first; i < end; ++i) {
    box.pixels += colours[i].pixels;
    for (unsigned ch = 0; ch < 3; ++ch) {
      const int v = Channel(colours[i].rgb, ch);
      low[ch] = std::min(low[ch], v);
      high[ch] = std::max(high[ch], v);
    }
  }
  for (unsigned ch = 0; ch < 3; ++ch)
    if (high[ch] - low[ch] > box.length) {
      box.length = high[ch] - low[ch];
      box.longest = ch;
    }
  return box;
}

// The box to split next: the longest side, then the most pixels, then the
// first; none when every box holds one colour.
std::optional<size_t> NextToSplit(const std::vector<Box>& boxes) {
  std::optional<size_t> pick;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    if (b.length <= 0) continue;
    if (!pick || b.length > boxes[*pick].length ||
        (b.length == boxes[*pick].length && b.pixels > boxes[*pick].pixels))
      pick = i;
  }
  return pick;
}

// Splits `box` along its longest side at its median pixel: its colours
// sorted along that side (then by colour), the first half the colours up
// to the one that takes the pixel count to half, both halves non-empty.
std::pair<Box, Box> Split(std::vector<Colour>& colours, const Box& box) {
  const auto first = colours.begin() + std::ptrdiff_t(box.first);
  const auto end = colours.begin() + std::ptrdiff_t(box.end);
  const unsigned ch = box.longest;
  std::sort(first, end, [ch](const Colour& x, const Colour& y) {
    const uint8_t a = Channel(x.rgb, ch), b = Channel(y.rgb, ch);
    return a != b ? a < b : x.rgb < y.rgb;
  });
  uint64_t below = 0;
  size_t cut = box.first;
  while (cut + 1 < box.end) {
    below += colours[cut].pixels;
    ++cut;
    if (2 * below >= box.pixels) break;
  }
  return {Measure(colours, box.first, cut), Measure(colours, cut, box.end)};
}

std::array<uint8_t, 3> MeanColour(const std::vector<Colour>& colours, const Box& box) {
  std::array<uint64_t, 3> sum{};
  for (size_t i = box.first; i < box.end; ++i)
    for (unsigned ch = 0; ch < 3; ++ch)
      sum[ch] += uint64_t(Channel(colours[i].rgb, ch)) * colours[i].pixels;
  std::array<uint8_t, 3> mean{};
  for (unsigned ch = 0; ch < 3; ++ch) mean[ch] = uint8_t((sum[ch] + box.pixels / 2) / box.pixels);
  return mean;
}

}  // namespace

PaletteImage MedianCut(ImageView image, int colours) {
  PaletteImage out;
  if (image.empty()) return out;
  out.width = image.width;
  out.height = image.height;
  const size_t pixels = image.pixels();

  // The image's colours, ascending, with their pixel counts.
  std::vector<uint32_t> packed(pixels);
  for (size_t p = 0; p < pixels; ++p) packed[p] = Packed(image.rgb + 3 * p);
  std::vector<uint32_t> sorted = packed;
  std::sort(sorted.begin(), sorted.end());
  std::vector<Colour> list;
  for (uint32_t c : sorted) {
    if (list.empty() || list.back().rgb != c)
      list.push_back({c, 1});
    else
      ++list.back().pixels;
  }

  const auto wanted = size_t(std::clamp(colours, 1, kPaletteColours));
  std::vector<Box> boxes{Measure(list, 0, list.size())};
  while (boxes.size() < wanted) {
    const auto pick = NextToSplit(boxes);
    if (!pick) break;
    auto [low, high] = Split(list, boxes[*pick]);
    boxes[*pick] = low;
    boxes.push_back(high);
  }

  // Each colour's box (the list is reordered within boxes by the splits).
  std::vector<std::pair<uint32_t, uint8_t>> boxOf;
  boxOf.reserve(list.size());
  for (size_t k = 0; k < boxes.size(); ++k) {
    out.palette.push_back(MeanColour(list, boxes[k]));
    for (size_t i = boxes[k].first; i < boxes[k].end; ++i)
      boxOf.push_back({list[i].rgb, uint8_t(k)});
  }
  std::sort(boxOf.begin(), boxOf.end());
  out.indices.resize(pixels);
  for (size_t p = 0; p < pixels; ++p) {
    const auto it =
        std::lower_bound(boxOf.begin(), boxOf.end(), std::pair<uint32_t, uint8_t>{packed[p], 0});
    out.indices[p] = it->second;
  }
  // Two boxes can have the same mean.
  return CompactPalette(out);
}

}  // namespace tb::dataset
