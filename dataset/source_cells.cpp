/*
 * Cuts each sheet into square cells and keeps those that are not nearly flat, differ from their
 * own half turn and are no rotation of a cell already kept. Sheets go in name order and cells row
 * by row, so the first of several repeats wins. A rejected cell is tallied under the first test it
 * fails, and a sheet that cannot be loaded ends the whole run.
 */
#include "dataset/source_cells.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>

#include "dataset/sheet_images.h"

namespace tb::dataset {

namespace {

// A quarter turn counter-clockwise of a square image: (x, y) goes to
// (y, side - 1 - x).
RgbImage QuarterTurn(const RgbImage& in) {
  // Only the width is read, so the image must be square. With n = 4, the pixel at (3, 0) lands on
  // (0, 0).
  const int n = in.width;
  RgbImage out(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      std::copy_n(&in.rgb[3 * (size_t(y) * size_t(n) + size_t(x))], 3,
                  &out.rgb[3 * (size_t(n - 1 - x) * size_t(n) + size_t(y))]);
  return out;
}

std::string Bytes(const RgbImage& img) {
  return std::string(img.rgb.begin(), img.rgb.end());
}

// Whether the cell's most common colour covers kFlatPercent of it or more.
bool IsFlatCell(const RgbImage& cell) {
  const size_t pixels = size_t(cell.width) * size_t(cell.height);
  if (pixels == 0) return true;
  std::vector<uint32_t> colours(pixels);
  for (size_t p = 0; p < pixels; ++p)
    colours[p] =
        uint32_t(cell.rgb[3 * p]) << 16 | uint32_t(cell.rgb[3 * p + 1]) << 8 | cell.rgb[3 * p + 2];
  // Sorting brings equal colours together, so the longest run is the count of the most common one.
  std::sort(colours.begin(), colours.end());
  size_t longest = 0;
  for (size_t start = 0; start < pixels;) {
    size_t end = start;
    while (end < pixels && colours[end] == colours[start]) ++end;
    longest = std::max(longest, end - start);
    start = end;
  }
  return longest * 100 >= pixels * kFlatPercent;
}

// Cell (column, row) of `sheet`, side x side.
RgbImage CutCell(const RgbImage& sheet, int side, int column, int row) {
  RgbImage cell(side, side);
  const size_t rowBytes = 3 * size_t(side);
  for (int y = 0; y < side; ++y) {
    // With side 64 and a sheet 256 wide, column 2 of row 1 starts at byte 3 * (64 * 256 + 128) =
    // 49536.
    const size_t from = 3 * ((size_t(row) * size_t(side) + size_t(y)) * size_t(sheet.width) +
                             size_t(column) * size_t(side));
    std::copy_n(&sheet.rgb[from], rowBytes, &cell.rgb[size_t(y) * rowBytes]);
  }
  return cell;
}

}  // namespace

Result<SourceCells> CutSourceCells(const std::filesystem::path& dir, int side) {
  if (side < 1) return Failure{Error::BadValue, "cell side " + std::to_string(side)};
  auto files = ListSheetImages(dir);
  if (!files) return files.failure();
  SourceCells out;
  // Every rotation of every cell taken.
  std::unordered_set<std::string> taken;
  for (const auto& file : files.value()) {
    auto sheet = LoadSheetImage(file);
    if (!sheet) return sheet.failure();
    ++out.tally.images;
    const RgbImage& s = sheet.value();
    // Whole division drops partial cells at the right and bottom: a width of 200 at side 64 gives
    // 3 columns and leaves 8 pixels unused.
    for (int row = 0; row < s.height / side; ++row)
      for (int column = 0; column < s.width / side; ++column) {
        ++out.tally.cells;
        RgbImage cell = CutCell(s, side, column, row);
        if (IsFlatCell(cell)) {
          ++out.tally.flat;
          continue;
        }
        std::array<std::string, 4> turns;
        RgbImage turned = cell;
        for (auto& t : turns) {
          t = Bytes(turned);
          turned = QuarterTurn(turned);
        }
        // This also catches cells unchanged by a quarter turn, since two such turns make the half
        // turn.
        if (turns[2] == turns[0]) {
          ++out.tally.symmetric;
          continue;
        }
        // One lookup is enough, because all four turns of each kept cell are in the set.
        if (taken.contains(turns[0])) {
          ++out.tally.repeats;
          continue;
        }
        for (auto& t : turns) taken.insert(std::move(t));
        out.cells.push_back(std::move(cell));
      }
  }
  return out;
}

}  // namespace tb::dataset
