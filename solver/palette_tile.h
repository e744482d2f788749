// Whether a tile's leftover error is a palette's. A tile stored as an
// indexed image has at most 256 colours; the blend it was made of most
// often had many more (every pixel where two soft layers meet is a colour
// of its own). A stack that composes to more colours than an indexed image
// holds, on a tile that has no more than that, is off by the palette's
// rounding at least, which no further layer or candidate mends.
#pragma once

#include <cstddef>

#include "imaging/image_view.h"

namespace tb::solver {

inline constexpr size_t kIndexedColours = 256;

// The distinct colours of `image`, counted up to `limit` + 1 (a count above
// `limit` is limit + 1).
size_t ColoursUpTo(ImageView image, size_t limit);

// `target` has at most kIndexedColours colours and `composite` (of the same
// size) more.
bool PaletteExplains(ImageView target, ImageView composite);

}  // namespace tb::solver
