// PNG bytes of a plain RGB buffer, made with libpng only: safe on any
// serving thread (no GUI library state involved).
#pragma once

#include <optional>
#include <string>

#include "imaging/image_view.h"

namespace tb::server {

// nullopt when the image is empty or cannot be encoded.
std::optional<std::string> EncodePng(ImageView image);

}  // namespace tb::server
