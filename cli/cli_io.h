// Small helpers shared by the subcommands: image files in and out, and
// number parsing for options.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "data/record_table.h"
#include "imaging/image_view.h"

namespace tb {
struct Dataset;
}

namespace tb::cli {

// Loads a dataset directory; prints its asset problems as warnings. Prints
// the error and returns null when the directory cannot be used.
std::unique_ptr<Dataset> LoadDatasetOrReport(const std::string& dir);

// Loads the record table `table`, or DIR/breaked.bin when it is empty;
// prints the error and returns null when it cannot be read, and a warning
// when it holds fewer records than there are tiles (the rest are empty).
std::unique_ptr<RecordTable> LoadRecordTableOrReport(const std::string& dir,
                                                     const std::string& table);

// Loads an image file; prints an error on stderr and returns an empty
// image when it cannot.
RgbImage ReadImageOrReport(const std::string& path);

// Writes an RGB PNG (no alpha), replacing the file whole or not at all;
// prints an error and returns false on failure.
bool WritePngOrReport(ImageView image, const std::string& path);

// A byte given in decimal or 0x-hexadecimal ("86", "0x56").
std::optional<uint8_t> ParseByte(const std::string& text);

}  // namespace tb::cli
