/*
 * Encodes an RGB view with libpng's simplified API, which is called twice: once for the size, once
 * for the bytes.
 */
#include "server/png_encode.h"

#include <png.h>

namespace tb::server {

std::optional<std::string> EncodePng(ImageView image) {
  if (image.empty()) return std::nullopt;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(image.width);
  png.height = png_uint_32(image.height);
  png.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only computes the size; row stride 0 means rows without padding.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgb, 0, nullptr)) {
    png_image_free(&png);
    return std::nullopt;
  }
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.rgb, 0, nullptr)) {
    png_image_free(&png);
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace tb::server
