// PNG files for the dataset tools. Safe to call from several threads at
// once, each with its own image.
#pragma once

#include <filesystem>

#include "data/result.h"
#include "imaging/image_view.h"

namespace tb::dataset {

// Lets the C allocator keep freed memory instead of handing it back to the
// system at once: every PNG written or read sets up and drops a few hundred
// KiB of codec state, and returning it costs more than the coding.
void KeepFreedMemory();

// Writes an RGB PNG (no alpha), replacing any file of that name.
Status SavePng(const std::filesystem::path& path, const RgbImage& image);

}  // namespace tb::dataset
