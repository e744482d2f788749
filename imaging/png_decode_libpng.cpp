// The PNG decoder on libpng: the same calls, in the same order, as the
// window's toolkit makes (expand, grey to RGB, strip 16 to 8 bits, packing;
// no gamma), so that every file gives the bytes it always gave. Reading is
// from memory and bounded: a file that ends early fails instead of being
// read past its end.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/png_decode.h"

namespace tb {

namespace {

// Everything libpng's callbacks and the decoding steps share. It lives in
// the frame of DecodePngWithLibpng, above the setjmp, so that a longjmp out
// of libpng skips no destructor: the frames it unwinds hold plain data only.
struct Decoding {
  std::span<const uint8_t> bytes;
  size_t at = 0;
  char message[160] = "not a PNG image";
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<uint8_t> rows;  // the rows libpng writes: RGB, or RGBA when the file has alpha
  std::vector<png_bytep> rowPointers;
  png_uint_32 width = 0, height = 0;
  png_byte channels = 0;
  bool outOfMemory = false;

  ~Decoding() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

Decoding& StateOf(png_structp png) {
  return *static_cast<Decoding*>(png_get_error_ptr(png));
}

void ReadBytes(png_structp png, png_bytep out, size_t length) {
  Decoding& d = StateOf(png);
  if (length > d.bytes.size() - d.at) png_error(png, "the file ends early");
  std::memcpy(out, d.bytes.data() + d.at, length);
  d.at += length;
}

// Errors end the decoding (the message is kept for the failure); warnings
// are dropped, as the toolkit's loader drops them with its log silenced.
void OnError(png_structp png, png_const_charp message) {
  std::snprintf(StateOf(png).message, sizeof StateOf(png).message, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Room for the rows; false when there is no memory for them.
bool AllocateRows(Decoding& d) noexcept {
  try {
    const size_t stride = size_t(d.width) * d.channels;
    d.rows.resize(stride * d.height);
    d.rowPointers.resize(d.height);
    for (png_uint_32 y = 0; y < d.height; ++y) d.rowPointers[y] = d.rows.data() + y * stride;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The libpng calls. Nothing in this frame is read after a longjmp back
// into it, and it owns no object with a destructor.
bool Decode(Decoding& d) {
  if (setjmp(png_jmpbuf(d.png))) return false;
  png_set_read_fn(d.png, nullptr, ReadBytes);
  // The same bound as the header check of the asset loader, in the decoder
  // itself: pictures beyond it fail before anything is allocated for them.
  png_set_user_limits(d.png, kMaxImageSide, kMaxImageSide);
  png_read_info(d.png, d.info);
  png_set_expand(d.png);
  png_set_gray_to_rgb(d.png);
  png_set_strip_16(d.png);
  png_set_packing(d.png);
  png_set_interlace_handling(d.png);
  png_read_update_info(d.png, d.info);
  d.width = png_get_image_width(d.png, d.info);
  d.height = png_get_image_height(d.png, d.info);
  d.channels = png_get_channels(d.png, d.info);
  // After the transformations every row is 8-bit RGB, with alpha when the
  // file has an alpha channel or a tRNS chunk; anything else is refused
  // rather than written past the rows.
  if (png_get_bit_depth(d.png, d.info) != 8 || (d.channels != 3 && d.channels != 4) ||
      png_get_rowbytes(d.png, d.info) != size_t(d.width) * d.channels)
    png_error(d.png, "unexpected pixel layout");
  if (!AllocateRows(d)) {
    d.outOfMemory = true;
    png_error(d.png, "no memory for the picture");
  }
  png_read_image(d.png, d.rowPointers.data());
  png_read_end(d.png, d.info);
  return true;
}

}  // namespace

Result<RgbImage> DecodePngWithLibpng(std::span<const uint8_t> png) {
  Decoding d;
  d.bytes = png;
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, OnError, OnWarning);
  if (d.png) d.info = png_create_info_struct(d.png);
  if (!d.png || !d.info) return Failure{Error::ReadFailed, "no memory for the PNG decoder"};
  if (!Decode(d))
    return Failure{d.outOfMemory ? Error::ReadFailed : Error::BadValue,
                   std::string("PNG: ") + d.message};
  if (d.channels == 3) {
    RgbImage out;
    out.width = int(d.width);
    out.height = int(d.height);
    out.rgb = std::move(d.rows);
    return out;
  }
  // The alpha was read; the core keeps the colour bytes only.
  RgbImage out;
  try {
    out = RgbImage(int(d.width), int(d.height));
  } catch (const std::bad_alloc&) {
    return Failure{Error::ReadFailed, "PNG: no memory for the picture"};
  }
  const size_t pixels = size_t(d.width) * d.height;
  for (size_t i = 0; i < pixels; ++i) std::memcpy(&out.rgb[3 * i], &d.rows[4 * i], 3);
  return out;
}

}  // namespace tb
