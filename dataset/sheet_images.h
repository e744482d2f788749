// Sheets of drawn art for the demo's source tiles: the PNG and BMP images of
// a folder, read as RGB (any alpha is dropped, palettes are expanded).
#pragma once

#include <filesystem>
#include <vector>

#include "data/result.h"
#include "imaging/image_view.h"

namespace tb::dataset {

// The files of `dir` (not its subfolders) whose names end in .png or .bmp
// (any case), sorted by name byte by byte. NotFound when `dir` is not a
// folder, ReadFailed when it cannot be listed.
Result<std::vector<std::filesystem::path>> ListSheetImages(const std::filesystem::path& dir);

// One sheet: PNG content as everywhere else, BMP content as bmp_image.h
// reads it. The format comes from the content, not the name. ReadFailed
// for anything else (NotFound when the file has gone).
Result<RgbImage> LoadSheetImage(const std::filesystem::path& path);

}  // namespace tb::dataset
