// Small helpers shared by the subcommands: image files in and out, and
// number parsing for options.
#pragma once

#include <wx/image.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tb {
struct Dataset;
}

namespace tb::cli {

// Loads a dataset directory; prints its asset problems as warnings. Prints
// the error and returns null when the directory cannot be used.
std::unique_ptr<Dataset> LoadDatasetOrReport(const std::string& dir);

// Loads an image file; prints an error on stderr and returns an invalid
// image when it cannot.
wxImage ReadImageOrReport(const std::string& path);

// Writes an RGB PNG (no alpha); prints an error and returns false on failure.
bool WritePngOrReport(const wxImage& image, const std::string& path);

// A byte given in decimal or 0x-hexadecimal ("86", "0x56").
std::optional<uint8_t> ParseByte(const std::string& text);

}  // namespace tb::cli
