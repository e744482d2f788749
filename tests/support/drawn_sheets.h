// Sheets of art for the tests of the demo's --sources: cells laid out in a
// grid, and the image files an artist's folder holds (PNG, and BMP with a
// palette or with 24 bits per pixel).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "imaging/image_view.h"

namespace tb::testing {

// A textured cell: smooth ramps with a grain on top, as drawn terrain, in
// colours of its own for every id; thousands of colours at 64 px.
RgbImage DrawnCell(uint32_t id, int side);

// `cell` turned `r` quarter turns counter-clockwise (square cells).
RgbImage TurnedCell(const RgbImage& cell, unsigned r);

// The cells (all side x side) laid out `columns` to a row, from the top
// left, with `margin` pixels of grey (128) added on the right and at the
// bottom; a cell missing at the end of the last row is grey as well.
RgbImage DrawSheet(const std::vector<RgbImage>& cells, int columns, int margin = 0);

// A BMP as Windows writes it, rows from the bottom: with a palette (8 bits
// per pixel, at most 256 colours) or with 24 bits per pixel.
void WriteBmp(const std::filesystem::path& path, const RgbImage& image, bool palette);

}  // namespace tb::testing
