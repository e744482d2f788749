// Sheets of art as anyone may have drawn and saved them (BMP of every depth,
// compressed or not, top-down or bottom-up, truncated; PNG; anything else):
// a sheet either fails to load cleanly or gives an image within the size
// limit, and cutting it into cells accounts for every whole cell.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "dataset/sheet_images.h"
#include "dataset/source_cells.h"
#include "imaging/image_assets.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/fixture_dataset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path dir = tb::testing::MakeTempDir("tb-fuzz-sheet");
  const std::filesystem::path file = dir / "sheet.bmp";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }

  auto sheet = tb::dataset::LoadSheetImage(file);
  auto cut = tb::dataset::CutSourceCells(dir, 3);
  FUZZ_CHECK(sheet.ok() == cut.ok());
  if (!sheet) {
    FUZZ_CHECK(sheet.error() == tb::Error::ReadFailed);
    return 0;
  }
  const tb::RgbImage& img = sheet.value();
  FUZZ_CHECK(img.width > 0 && img.height > 0);
  FUZZ_CHECK(img.width <= tb::kMaxImageSide && img.height <= tb::kMaxImageSide);
  FUZZ_CHECK(img.rgb.size() == size_t(img.width) * size_t(img.height) * 3);
  const tb::dataset::CellTally& n = cut.value().tally;
  FUZZ_CHECK(n.images == 1);
  FUZZ_CHECK(n.cells == size_t(img.width / 3) * size_t(img.height / 3));
  FUZZ_CHECK(n.flat + n.symmetric + n.repeats + cut.value().cells.size() == n.cells);
  return 0;
}
