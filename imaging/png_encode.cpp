/*
 * Hands the image to the encoder fixed at compile time; stb ignores the level.
 */
#include "imaging/png_encode.h"

namespace tb {

std::optional<std::string> EncodePng(ImageView image, int level) {
#if defined(TB_PNG_ENCODER_STB)
  (void)level;
  return EncodePngWithStb(image);
#else
  return EncodePngWithLibpng(image, level);
#endif
}

}  // namespace tb
