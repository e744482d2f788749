// Builds without libimagequant (the Windows programs, WebAssembly): that
// quantiser is missing; the median cut is there.
#include "dataset/palette_quantiser.h"

namespace tb::dataset {

bool ImageQuantAvailable() {
  return false;
}

Result<PaletteImage> QuantiseWithImageQuant(ImageView) {
  return Failure{Error::BadValue,
                 "256-colour quantisation with libimagequant is not available in this build"};
}

}  // namespace tb::dataset
