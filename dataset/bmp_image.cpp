/*
 * Decodes BMP bytes in memory into an RgbImage with a private copy of stb_image. DecodeBmp checks
 * the signature, then the size the header gives, and only then decodes the pixels and copies them
 * out.
 */
#include "dataset/bmp_image.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "imaging/image_assets.h"

// The decoder of BMP alone, reading from memory; pictures larger than any
// sheet are refused before their pixels are allocated.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 4096
#include <stb/stb_image.h>

namespace tb::dataset {

// Keeps stb_image's own limit, which has to be defined before its header, equal to the one
// DecodeBmp tests.
static_assert(STBI_MAX_DIMENSIONS == kMaxImageSide);

bool LooksLikeBmp(std::span<const uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

std::optional<RgbImage> DecodeBmp(std::span<const uint8_t> bytes) {
  // stb_image takes the length as an int, so longer input must be refused before the cast.
  if (!LooksLikeBmp(bytes) || bytes.size() > size_t(INT_MAX)) return std::nullopt;
  const auto length = int(bytes.size());
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels) || width <= 0 ||
      height <= 0 || width > kMaxImageSide || height > kMaxImageSide)
    return std::nullopt;
  // The final 3 asks for RGB whatever the file holds; the unique_ptr frees the pixels on every
  // return.
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 3), stbi_image_free);
  if (!pixels || width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide)
    return std::nullopt;
  RgbImage out(width, height);
  std::copy_n(pixels.get(), out.rgb.size(), out.rgb.begin());
  return out;
}

}  // namespace tb::dataset
