// PNG bytes of the core's RGB pixels.
//
// One contract, two implementations, one of which the build chooses as
// EncodePng: libpng (png_encode_libpng.cpp; safe on any thread, each call
// with its own state), and stb_image_write (png_encode_stb.cpp) for builds
// that have no libpng such as WebAssembly. Their files differ; the pixels
// they hold are the same.
#pragma once

#include <optional>
#include <string>

#include "imaging/image_view.h"

namespace tb {

// zlib's default level: the smallest files for the time.
inline constexpr int kDefaultPngLevel = 6;

// An 8-bit RGB PNG (no alpha, not interlaced), compressed at zlib level
// `level` (0..9; every level gives the same pixels, a lower one sooner).
// nullopt when the image is empty or cannot be encoded.
std::optional<std::string> EncodePng(ImageView image, int level = kDefaultPngLevel);

// The two implementations by name. libpng uses its default row filters;
// stb_image_write chooses a filter for each row and compresses with its
// own deflate, which takes no level.
std::optional<std::string> EncodePngWithLibpng(ImageView image, int level = kDefaultPngLevel);
std::optional<std::string> EncodePngWithStb(ImageView image);

}  // namespace tb
