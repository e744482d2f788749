// PNG files of every kind a decoder meets, written with libpng's full
// writer, each with the colours the toolkit's loader makes of it: palettes
// with and without tRNS (and with indices past the palette's end, which
// read as black), 1- to 16-bit grey, grey with alpha, RGB and RGBA at 8
// and 16 bits, Adam7 interlacing, gAMA/cHRM/sRGB/sBIT chunks that must
// change nothing, data split over many IDAT chunks, and odd sizes.
#pragma once

#include <string>
#include <vector>

#include "imaging/image_view.h"

namespace tb::testing {

struct PngVariant {
  std::string name;
  std::string bytes;  // the file
  RgbImage colours;   // what every decoder must give
};

std::vector<PngVariant> PngVariants();

// A plain 8-bit RGB file of any size (its colours do not matter).
std::string RgbPng(int width, int height);

// The CRC of a PNG chunk (type and data), to build damaged files.
uint32_t PngChunkCrc(const std::string& typeAndData);

}  // namespace tb::testing
