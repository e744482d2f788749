// BMP content as RGB pixels, for the sheets of drawn art. The decoder is
// stb_image's: every BMP a paint program writes without compression (4, 8,
// 16, 24 or 32 bits per pixel, rows from the bottom or from the top); 1-bit
// and run-length compressed files are refused, as is a picture wider or
// higher than kMaxImageSide.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "imaging/image_view.h"

namespace tb::dataset {

// Whether the bytes start as a BMP file does ("BM").
bool LooksLikeBmp(std::span<const uint8_t> bytes);

// The pixels, or nothing when the bytes are not a BMP this decoder reads.
std::optional<RgbImage> DecodeBmp(std::span<const uint8_t> bytes);

}  // namespace tb::dataset
