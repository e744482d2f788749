/*
 * Turns a table of descriptions into PNG files together with the RGB pixels expected from decoding
 * them. Make packs computed samples into rows and works out the expected colours from the same
 * samples, then Write passes the rows through libpng into a string. Sample and PaletteEntry depend
 * only on their arguments, so file and expectation agree without a decoder being involved. RgbPng
 * uses Write directly with blank rows.
 */
#include "tests/support/png_variants.h"

#include <png.h>
#include <zlib.h>

#include <functional>
#include <stdexcept>

namespace tb::testing {

namespace {

// The table in PngVariants and RgbPng fill these fields by position, so reordering them changes
// what the entries mean.
struct Spec {
  std::string name;
  int width = 0, height = 0;
  int colourType = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  bool interlaced = false;
  int paletteSize = 0;    // entries written to PLTE
  int transparent = 0;    // tRNS: palette alpha entries; 1 for a grey/RGB colour key
  int colourChunks = 0;   // 1: gAMA (1/1.8), cHRM and sBIT; 2: sRGB and sBIT
  bool manyIdat = false;  // a tiny zlib buffer: one IDAT per few bytes
};

// Samples per pixel as stored in the file: a palette pixel is one index, and the default case is
// RGBA with four.
int Channels(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    default:
      return 4;
  }
}

// Sample c of pixel i, below 2^depth; a hash so that neighbouring pixels
// and channels differ and high and low bytes of 16-bit samples differ.
uint32_t Sample(const Spec& s, size_t i, int c) {
  uint32_t h = uint32_t(i) * 2654435761u ^ uint32_t(c + 1) * 40503u ^ uint32_t(s.depth) * 97u;
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  // Keeps the low bits: the mask is 1 at depth 1 and 65535 at depth 16.
  return h & ((1u << s.depth) - 1);
}

// The casts wrap modulo 256: entry 5 is red 196, green 246 (from -10) and blue 178.
png_color PaletteEntry(int k) {
  return {png_byte(k * 37 + 11), png_byte(255 - k * 53), png_byte(k * k * 7 + 3)};
}

// Called by libpng for each piece of output; the io pointer is the string that Write registered.
void Append(png_structp png, png_bytep data, size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}
// Nothing to flush in memory, but a null callback would make libpng use its stdio flush on a
// pointer that is no FILE.
void Flush(png_structp) {}
// libpng requires that an error handler does not return, which the throw ensures.
void Fail(png_structp, png_const_charp message) {
  throw std::runtime_error(std::string("test PNG writer: ") + message);
}

std::string Write(const Spec& s, const std::vector<std::vector<png_byte>>& rows) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, Append, Flush);
  // Indices past the palette are written on purpose.
  png_set_check_for_invalid_index(png, 0);
  png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.depth, s.colourType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (s.paletteSize > 0) {
    std::vector<png_color> palette;
    for (int k = 0; k < s.paletteSize; ++k) palette.push_back(PaletteEntry(k));
    png_set_PLTE(png, info, palette.data(), s.paletteSize);
  }
  if (s.transparent > 0) {
    if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
      std::vector<png_byte> alpha;
      // Alpha values step by 60 and wrap: 0, 60, 120, 180, 240, 44. The expected colours ignore
      // them.
      for (int k = 0; k < s.transparent; ++k) alpha.push_back(png_byte(k * 60));
      png_set_tRNS(png, info, alpha.data(), s.transparent, nullptr);
    } else {
      png_color_16 key{};
      // The key is the colour of the first pixel, so at least one pixel matches it and a decoder
      // that applied the transparency would meet it.
      key.gray = png_uint_16(Sample(s, 0, 0));
      key.red = png_uint_16(Sample(s, 0, 0));
      key.green = png_uint_16(Sample(s, 0, 1));
      key.blue = png_uint_16(Sample(s, 0, 2));
      png_set_tRNS(png, info, nullptr, 0, &key);
    }
  }
  if (s.colourChunks == 1) {
    png_set_gAMA(png, info, 1.0 / 1.8);
    png_set_cHRM(png, info, 0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06);
  } else if (s.colourChunks == 2) {
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  }
  if (s.colourChunks != 0) {
    // The fields run red, green, blue, grey, alpha; libpng writes those the colour type uses.
    png_color_8 bits{5, 6, 5, 4, 3};
    png_set_sBIT(png, info, &bits);
  }
  if (s.manyIdat) png_set_compression_buffer_size(png, 16);
  // Writes the signature and the chunks set so far, so every palette, transparency and colour
  // setting has to come before it.
  png_write_info(png, info);
  // Gives 7 for Adam7 and 1 otherwise. Whole rows are handed over in every pass, and libpng picks
  // the pixels that belong to it.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass)
    for (const auto& row : rows) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

PngVariant Make(const Spec& s) {
  const int channels = Channels(s.colourType);
  PngVariant v{s.name, {}, RgbImage(s.width, s.height)};
  std::vector<std::vector<png_byte>> rows(size_t(s.height));
  for (int y = 0; y < s.height; ++y) {
    auto& row = rows[size_t(y)];
    // Rounded up to whole bytes: 13 pixels of 2 bits are 26 bits, so 4 bytes. The zero fill
    // matters because samples below 16 bits are ORed in.
    row.assign((size_t(s.width) * size_t(channels) * size_t(s.depth) + 7) / 8, 0);
    for (int x = 0; x < s.width; ++x) {
      const size_t i = size_t(y) * size_t(s.width) + size_t(x);
      for (int c = 0; c < channels; ++c) {
        const uint32_t sample = Sample(s, i, c);
        const size_t bit = (size_t(x) * size_t(channels) + size_t(c)) * size_t(s.depth);
        if (s.depth == 16) {
          // PNG stores 16-bit samples with the high byte first.
          row[bit / 8] = png_byte(sample >> 8);
          row[bit / 8 + 1] = png_byte(sample);
        } else {
          // The leftmost sample takes the highest bits: at depth 2 the second pixel starts at bit
          // 2 and is shifted by 8 - 2 - 2 = 4.
          row[bit / 8] |= png_byte(sample << (8 - s.depth - bit % 8));
        }
      }
      // The colours: palette entries (black past the end), grey scaled to
      // 0..255 and copied to all three, 16 bits cut to the high byte.
      uint8_t* out = &v.colours.rgb[3 * i];
      if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
        const int k = int(Sample(s, i, 0));
        // The index is checked against the written palette, not the depth: with 5 entries at 4
        // bits, indices 5 to 15 turn black.
        const png_color e = k < s.paletteSize ? PaletteEntry(k) : png_color{0, 0, 0};
        out[0] = e.red, out[1] = e.green, out[2] = e.blue;
      } else {
        auto eight = [&](uint32_t sample) {
          if (s.depth == 16) return uint8_t(sample >> 8);
          // Scales the largest sample to 255: at depth 2, sample 2 becomes 510 / 3 = 170. At depth
          // 8 the value is unchanged.
          return uint8_t(sample * 255 / ((1u << s.depth) - 1));
        };
        const bool colour = (s.colourType & PNG_COLOR_MASK_COLOR) != 0;
        // Grey types repeat channel 0. Alpha samples are never read here, so they leave the
        // expected colours alone.
        for (int c = 0; c < 3; ++c) out[c] = eight(Sample(s, i, colour ? c : 0));
      }
    }
  }
  v.bytes = Write(s, rows);
  return v;
}

}  // namespace

std::vector<PngVariant> PngVariants() {
  constexpr int G = PNG_COLOR_TYPE_GRAY, GA = PNG_COLOR_TYPE_GRAY_ALPHA, P = PNG_COLOR_TYPE_PALETTE,
                RGB = PNG_COLOR_TYPE_RGB, RGBA = PNG_COLOR_TYPE_RGB_ALPHA;
  // Widths such as 11 and 13 leave the last byte of a packed row partly used, and the interlaced 3
  // x 3 image leaves some Adam7 passes without pixels.
  const std::vector<Spec> specs = {
      {"rgb8", 13, 7, RGB, 8},
      {"rgba8", 13, 7, RGBA, 8},
      {"rgb16", 9, 5, RGB, 16},
      {"rgba16", 9, 5, RGBA, 16},
      {"grey1", 11, 5, G, 1},
      {"grey2", 11, 5, G, 2},
      {"grey4", 11, 5, G, 4},
      {"grey8", 7, 9, G, 8},
      {"grey16", 7, 9, G, 16},
      {"grey-alpha8", 7, 9, GA, 8},
      {"grey-alpha16", 7, 9, GA, 16},
      {"palette8", 16, 16, P, 8, false, 256},
      {"palette8-trns", 16, 16, P, 8, false, 256, 200},
      {"palette1", 13, 3, P, 1, false, 2},
      {"palette2-trns", 13, 3, P, 2, false, 4, 3},
      {"palette4-short", 9, 9, P, 4, false, 5},  // indices 5..15 past the palette
      {"palette4-short-trns", 9, 9, P, 4, false, 5, 5},
      {"grey8-trns", 7, 9, G, 8, false, 0, 1},
      {"rgb8-trns", 13, 7, RGB, 8, false, 0, 1},
      {"rgb16-trns", 9, 5, RGB, 16, false, 0, 1},
      {"interlaced-rgb8", 13, 11, RGB, 8, true},
      {"interlaced-rgba16", 10, 9, RGBA, 16, true},
      {"interlaced-palette2", 17, 5, P, 2, true, 4, 2},
      {"interlaced-grey1", 3, 3, G, 1, true},
      {"gamma-rgb8", 13, 7, RGB, 8, false, 0, 0, 1},
      {"gamma-grey16", 7, 9, G, 16, false, 0, 0, 1},
      {"srgb-rgba8", 13, 7, RGBA, 8, false, 0, 0, 2},
      {"many-idat", 31, 17, RGB, 8, false, 0, 0, 0, true},
      {"one-pixel", 1, 1, RGBA, 16},
      {"one-column", 1, 9, RGB, 8, true},
      {"one-row", 29, 1, P, 4, false, 16},
  };
  std::vector<PngVariant> out;
  for (const auto& s : specs) out.push_back(Make(s));
  return out;
}

std::string RgbPng(int width, int height) {
  Spec s{"rgb", width, height, PNG_COLOR_TYPE_RGB, 8};
  // Zeroed rows, so the image is black.
  std::vector<std::vector<png_byte>> rows(size_t(height), std::vector<png_byte>(size_t(width) * 3));
  return Write(s, rows);
}

uint32_t PngChunkCrc(const std::string& typeAndData) {
  // The CRC starts from 0 and covers type and data, but not the chunk's length field.
  return uint32_t(
      crc32(0, reinterpret_cast<const Bytef*>(typeAndData.data()), uInt(typeAndData.size())));
}

}  // namespace tb::testing
