// The PNG encoder on stb_image_write, for builds without libpng (and zlib):
// the whole file is made in memory by stb's own deflate at its default
// compression, each row with the filter stb finds smallest.
#include <climits>
#include <cstdlib>
#include <memory>

#include "imaging/png_encode.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace tb {

std::optional<std::string> EncodePngWithStb(ImageView image) {
  // stb counts the bytes of a row and of the file in ints.
  if (image.empty() || image.bytes() > size_t(INT_MAX) / 2) return std::nullopt;
  int length = 0;
  std::unique_ptr<unsigned char, decltype(&std::free)> png(
      stbi_write_png_to_mem(image.rgb, image.width * 3, image.width, image.height, 3, &length),
      &std::free);
  if (!png || length <= 0) return std::nullopt;
  try {
    return std::string(reinterpret_cast<const char*>(png.get()), size_t(length));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace tb
