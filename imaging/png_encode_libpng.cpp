#include <png.h>

#include <new>

#include "imaging/png_encode.h"

namespace tb {

namespace {

// What libpng's callbacks share with the encoding steps; it lives above the
// setjmp, so a longjmp out of libpng skips no destructor.
struct Encoding {
  std::string bytes;
  png_structp png = nullptr;
  png_infop info = nullptr;

  ~Encoding() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

void WriteBytes(png_structp png, png_bytep data, size_t length) {
  auto* e = static_cast<Encoding*>(png_get_io_ptr(png));
  bool appended = true;
  try {
    e->bytes.append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    appended = false;
  }
  if (!appended) png_error(png, "no memory");
}

void Flush(png_structp) {}

void OnError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// The libpng calls; nothing in this frame is read after a longjmp back
// into it.
bool Encode(Encoding& e, ImageView image, int level) {
  if (setjmp(png_jmpbuf(e.png))) return false;
  png_set_write_fn(e.png, &e, WriteBytes, Flush);
  png_set_IHDR(e.png, e.info, png_uint_32(image.width), png_uint_32(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(e.png, level);
  png_write_info(e.png, e.info);
  const size_t stride = size_t(image.width) * 3;
  for (int y = 0; y < image.height; ++y) png_write_row(e.png, image.rgb + size_t(y) * stride);
  png_write_end(e.png, e.info);
  return true;
}

}  // namespace

std::optional<std::string> EncodePngWithLibpng(ImageView image, int level) {
  if (image.empty()) return std::nullopt;
  Encoding e;
  e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (e.png) e.info = png_create_info_struct(e.png);
  if (!e.png || !e.info || !Encode(e, image, level)) return std::nullopt;
  return std::move(e.bytes);
}

}  // namespace tb
