// Source tiles cut from drawn art: every sheet of a folder (see
// sheet_images.h) is cut into side x side cells, row by row from the top,
// each row from the left; a sheet's last columns and rows that do not fill
// a whole cell are left out. A cell is skipped when it
// - is flat: its most common colour covers at least kFlatPercent of it
//   (backgrounds, fills, the unused corners of a sheet);
// - is unchanged by a half turn: two of its four rotations, which are the
//   candidates made from it, would be twins;
// - repeats a cell taken before it, as it is or in any of its rotations
//   (the candidates would hold twins again).
// Twins make the candidate ranking ambiguous; near twins (two grasses) are
// kept, as a real tile set has them. The rest are taken, in order.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "data/result.h"
#include "imaging/image_view.h"

namespace tb::dataset {

inline constexpr unsigned kFlatPercent = 75;

struct CellTally {
  size_t images = 0;
  size_t cells = 0;  // whole cells cut
  size_t flat = 0;
  size_t symmetric = 0;
  size_t repeats = 0;
};

struct SourceCells {
  std::vector<RgbImage> cells;  // the distinct cells, in order
  CellTally tally;
};

// Every distinct cell of the sheets in `dir`. Fails when the folder cannot
// be listed or one of its images cannot be read.
Result<SourceCells> CutSourceCells(const std::filesystem::path& dir, int side);

}  // namespace tb::dataset
