// Builds without libimagequant (the Windows programs): no quantiser.
#include "dataset/palette_quantiser.h"

namespace tb::dataset {

bool PaletteQuantiserAvailable() {
  return false;
}

Status QuantiseToPalette(RgbImage&) {
  return Failure{Error::BadValue, "256-colour quantisation is not available in this build"};
}

}  // namespace tb::dataset
