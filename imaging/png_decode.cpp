/*
 * Forwards to one of two decoders, chosen at compile time by TB_PNG_DECODER_STB.
 */
#include "imaging/png_decode.h"

namespace tb {

Result<RgbImage> DecodePng(std::span<const uint8_t> png) {
#if defined(TB_PNG_DECODER_STB)
  return DecodePngWithStb(png);
#else
  return DecodePngWithLibpng(png);
#endif
}

}  // namespace tb
