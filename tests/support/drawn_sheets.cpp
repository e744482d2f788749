/*
 * Computes test images from integer arithmetic, turns them, lays them out in one sheet and
 * serialises an image as a BMP held in a string before it goes to disk. The drawing functions
 * return new images and leave their inputs alone, so their results can be chained. Pixels are
 * three bytes each, in rows from the top, and the index 3 * (y * width + x) depends on that.
 */
#include "tests/support/drawn_sheets.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <stdexcept>

#include "tests/support/fixture_dataset.h"

namespace tb::testing {

namespace {

// Low byte first, as BMP stores its numbers: 0x1234 becomes 34 12. Bits above the 16th are
// dropped.
void Put16(std::string& out, uint32_t v) {
  out += char(v & 0xFF);
  out += char(v >> 8 & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

RgbImage DrawnCell(uint32_t id, int side) {
  RgbImage img = FixtureSourceTile(id, side);  // the grain
  // No channel can wrap: the base is at most 95, the ramp at most 149 and the grain at most 6,
  // together 250.
  const uint32_t r = id * 37 % 96, g = id * 53 % 96, b = id * 11 % 96;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      uint8_t* px = &img.rgb[3 * size_t(y * side + x)];
      px[0] = uint8_t(r + uint32_t(x * 150 / side) + px[0] % 7u);
      px[1] = uint8_t(g + uint32_t(y * 150 / side) + px[1] % 7u);
      px[2] = uint8_t(b + uint32_t((x + y) * 75 / side) + px[2] % 7u);
    }
  return img;
}

RgbImage TurnedCell(const RgbImage& cell, unsigned r) {
  RgbImage out = cell;
  const int n = cell.width;
  for (unsigned k = 0; k < r % 4; ++k) {
    // Each turn needs a second image, because pixels still to be read would be overwritten in
    // place. The top right pixel (n - 1, 0) lands at row 0, column 0.
    RgbImage next(n, n);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        std::copy_n(&out.rgb[3 * size_t(y * n + x)], 3, &next.rgb[3 * size_t((n - 1 - x) * n + y)]);
    out = std::move(next);
  }
  return out;
}

RgbImage DrawSheet(const std::vector<RgbImage>& cells, int columns, int margin) {
  // Needs at least one cell, whose width sets the grid for all of them.
  const int side = cells.front().width;
  // Rounded up: 5 cells in 3 columns make (5 + 2) / 3 = 2 rows.
  const int rows = (int(cells.size()) + columns - 1) / columns;
  RgbImage sheet(columns * side + margin, rows * side + margin);
  std::fill(sheet.rgb.begin(), sheet.rgb.end(), uint8_t{128});
  for (size_t i = 0; i < cells.size(); ++i) {
    const int x0 = int(i) % columns * side, y0 = int(i) / columns * side;
    for (int y = 0; y < side; ++y)
      std::copy_n(&cells[i].rgb[3 * size_t(y * side)], 3 * size_t(side),
                  &sheet.rgb[3 * (size_t(y0 + y) * size_t(sheet.width) + size_t(x0))]);
  }
  return sheet;
}

void WriteBmp(const std::filesystem::path& path, const RgbImage& image, bool palette) {
  std::map<uint32_t, uint8_t> index;
  std::string colours;
  if (palette) {
    for (size_t p = 0; p < image.rgb.size(); p += 3) {
      const uint32_t c =
          uint32_t(image.rgb[p]) << 16 | uint32_t(image.rgb[p + 1]) << 8 | image.rgb[p + 2];
      if (index.count(c)) continue;
      // Tested before inserting, so 256 colours fit the byte index and the 257th throws.
      if (index.size() == 256) throw std::runtime_error("more than 256 colours for a BMP palette");
      index.emplace(c, uint8_t(index.size()));
      colours += {char(image.rgb[p + 2]), char(image.rgb[p + 1]), char(image.rgb[p]), 0};
    }
  }
  const uint32_t bits = palette ? 8 : 24;
  // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits take 15 bytes, stored as 16.
  const uint32_t stride = (uint32_t(image.width) * bits / 8 + 3) / 4 * 4;
  const uint32_t offset = 54 + uint32_t(colours.size());
  std::string out = "BM";
  Put32(out, offset + stride * uint32_t(image.height));
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, uint32_t(image.width));
  // A positive height declares rows from the bottom up, which the loop over y below must match.
  Put32(out, uint32_t(image.height));
  Put16(out, 1);
  Put16(out, bits);
  for (uint32_t v : {0u, 0u, 2835u, 2835u, uint32_t(index.size()), 0u}) Put32(out, v);
  out += colours;
  for (int y = image.height - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* px = &image.rgb[3 * (size_t(y) * size_t(image.width) + size_t(x))];
      if (palette)
        row += char(index.at(uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2]));
      else
        row += {char(px[2]), char(px[1]), char(px[0])};
    }
    row.resize(stride, '\0');
    out += row;
  }
  std::ofstream(path, std::ios::binary).write(out.data(), std::streamsize(out.size()));
}

}  // namespace tb::testing
