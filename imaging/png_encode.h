// PNG bytes of the core's RGB pixels, made with libpng alone: safe on any
// thread, each call with its own state.
#pragma once

#include <optional>
#include <string>

#include "imaging/image_view.h"

namespace tb {

// zlib's default level: the smallest files for the time.
inline constexpr int kDefaultPngLevel = 6;

// An 8-bit RGB PNG (no alpha, not interlaced) with libpng's default row
// filters, compressed at zlib level `level` (0..9; every level gives the
// same pixels, a lower one sooner). nullopt when the image is empty or
// cannot be encoded.
std::optional<std::string> EncodePng(ImageView image, int level = kDefaultPngLevel);

}  // namespace tb
