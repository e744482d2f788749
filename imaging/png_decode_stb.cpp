// The PNG decoder on stb_image, for builds without libpng. stb_image decodes
// the pixels as libpng does (palettes, grey scaling, 16 bits cut to their
// high byte, interlacing, no gamma), but it trusts a file more than libpng:
// it checks no CRC, refuses some tRNS chunks libpng ignores, and leaves a
// palette entry the file does not define undefined. So the file is walked
// first, as libpng would read it, and stb_image is given a clean copy: the
// header, the palette padded with black to 256 entries (libpng reads an
// index past the palette as black), the image data and the end. A tRNS
// chunk only ever gives alpha, which is dropped, so it is left out.
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "imaging/png_decode.h"

namespace tb {
namespace {

// stb_image does not always say why it failed: its allocations go through
// these, which note a failed one, so that no memory is told from a bad file.
thread_local bool stbOutOfMemory = false;

void* StbMalloc(size_t bytes) {
  void* p = std::malloc(bytes);
  if (!p) stbOutOfMemory = true;
  return p;
}

void* StbRealloc(void* old, size_t bytes) {
  void* p = std::realloc(old, bytes);
  if (!p) stbOutOfMemory = true;
  return p;
}

}  // namespace
}  // namespace tb

#define STBI_MALLOC(bytes) tb::StbMalloc(bytes)
#define STBI_REALLOC(p, bytes) tb::StbRealloc(p, bytes)
#define STBI_FREE(p) std::free(p)
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 4096
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace tb {

static_assert(STBI_MAX_DIMENSIONS == kMaxImageSide);

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;

uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void PutBe32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(uint8_t(v >> shift)));
}

// The CRC-32 of PNG chunks (ISO 3309, reflected, polynomial 0xEDB88320).
uint32_t Crc32(const uint8_t* p, size_t n) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

bool IsLetter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The header's fields as libpng accepts them: a size within the bound,
// a bit depth the colour type allows, the one compression and filter
// method, no interlacing or Adam7.
bool ValidHeader(const uint8_t* h) {
  const uint32_t width = Be32(h), height = Be32(h + 4);
  const uint8_t depth = h[8], colour = h[9];
  if (width == 0 || height == 0 || width > uint32_t(kMaxImageSide) ||
      height > uint32_t(kMaxImageSide) || h[10] != 0 || h[11] != 0 || h[12] > 1)
    return false;
  switch (colour) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

void AppendChunk(std::string& out, const char* type, const uint8_t* data, uint32_t length) {
  PutBe32(out, length);
  const size_t start = out.size();
  out.append(type, 4);
  if (length > 0) out.append(reinterpret_cast<const char*>(data), length);
  PutBe32(out, Crc32(reinterpret_cast<const uint8_t*>(out.data()) + start, length + 4));
}

// The file as libpng reads its chunks, rebuilt for stb_image; an empty
// string with `why` set when libpng would refuse the file.
std::string CleanCopy(std::span<const uint8_t> png, const char*& why) {
  why = "not a PNG image";
  if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) return {};
  std::string out(reinterpret_cast<const char*>(kSignature), 8);
  bool header = false, palette = false, data = false, paletted = false, dataEnded = false;
  for (size_t at = 8;;) {
    if (png.size() - at < 12) {
      why = "the file ends early";
      return {};
    }
    const uint8_t* chunk = png.data() + at;
    const uint32_t length = Be32(chunk);
    if (length > kMaxChunkLength || !IsLetter(chunk[4]) || !IsLetter(chunk[5]) ||
        !IsLetter(chunk[6]) || !IsLetter(chunk[7])) {
      why = "bad chunk";
      return {};
    }
    if (png.size() - at - 12 < length) {
      why = "the file ends early";
      return {};
    }
    const std::string type(reinterpret_cast<const char*>(chunk + 4), 4);
    const uint8_t* body = chunk + 8;
    const bool critical = !(chunk[4] & 0x20);
    // A critical chunk must be intact; an ancillary one with a bad CRC is
    // skipped, as libpng skips it (none of them changes a colour byte).
    if (critical && Crc32(chunk + 4, size_t(length) + 4) != Be32(body + length)) {
      why = "CRC error";
      return {};
    }
    at += size_t(length) + 12;
    if (data && type != "IDAT") dataEnded = true;
    if (!header && type != "IHDR") {
      why = "missing IHDR";
      return {};
    }
    if (type == "IHDR") {
      if (header || length != 13 || !ValidHeader(body)) {
        why = "bad IHDR";
        return {};
      }
      header = true;
      paletted = body[9] == 3;
      out.append(reinterpret_cast<const char*>(chunk), size_t(length) + 12);
    } else if (type == "PLTE") {
      if (palette) {
        why = "duplicate PLTE";
        return {};
      }
      if (data) continue;  // after the image data: ignored
      palette = true;
      if (!paletted) continue;
      if (length > 3 * 256 || length % 3 != 0) {
        why = "invalid PLTE";
        return {};
      }
      uint8_t entries[3 * 256] = {};
      std::memcpy(entries, body, length);
      AppendChunk(out, "PLTE", entries, sizeof entries);
    } else if (type == "IDAT") {
      if (paletted && !palette) {
        why = "missing PLTE";
        return {};
      }
      // The image data is one run of IDAT chunks; a later one is ignored.
      if (dataEnded) continue;
      data = true;
      out.append(reinterpret_cast<const char*>(chunk), size_t(length) + 12);
    } else if (type == "IEND") {
      if (!data) {
        why = "no image data";
        return {};
      }
      AppendChunk(out, "IEND", nullptr, 0);
      return out;
    } else if (critical) {
      why = "unknown critical chunk";
      return {};
    }
  }
}

}  // namespace

Result<RgbImage> DecodePngWithStb(std::span<const uint8_t> png) {
  const char* why = nullptr;
  std::string clean;
  try {
    clean = CleanCopy(png, why);
  } catch (const std::bad_alloc&) {
    return Failure{Error::ReadFailed, "PNG: no memory for the picture"};
  }
  if (clean.empty()) return Failure{Error::BadValue, std::string("PNG: ") + why};
  if (clean.size() > size_t(INT_MAX)) return Failure{Error::BadValue, "PNG: file too large"};
  int width = 0, height = 0, channels = 0;
  stbOutOfMemory = false;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(clean.data()), int(clean.size()),
                            &width, &height, &channels, 3),
      stbi_image_free);
  if (!pixels) {
    if (stbOutOfMemory) return Failure{Error::ReadFailed, "PNG: no memory for the picture"};
    const char* reason = stbi_failure_reason();
    return Failure{Error::BadValue, std::string("PNG: ") + (reason ? reason : "cannot decode")};
  }
  RgbImage out;
  try {
    out = RgbImage(width, height);
  } catch (const std::bad_alloc&) {
    return Failure{Error::ReadFailed, "PNG: no memory for the picture"};
  }
  std::memcpy(out.rgb.data(), pixels.get(), out.rgb.size());
  return out;
}

}  // namespace tb
