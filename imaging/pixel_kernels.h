// The evaluation's pixel arithmetic, bit for bit the same on every build:
// the blend's integer truncation, the single-precision distance sum in pixel
// order, and the two difference-map modes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "imaging/image_view.h"

namespace tb {

inline constexpr uint8_t kGradientThreshold = 255;

// D[i] += trunc((L[i] - D[i]) * M[i] / 255) for i in [0, n).
void BlendLayer(uint8_t* dst, const uint8_t* layer, const uint8_t* mask, size_t n);

// The same with the result in a separate place: dst[i] = U[i] +
// trunc((L[i] - U[i]) * M[i] / 255). dst must not overlap the inputs.
void BlendLayerOnto(uint8_t* dst, const uint8_t* under, const uint8_t* layer, const uint8_t* mask,
                    size_t n);

// Copy of the base, with layer k blended through mask k for k = 0, 1, 2 in
// turn. The chain stops at the first layer or mask that is empty or of
// another size than the base. An empty base gives an empty result.
RgbImage ComposePixels(ImageView base, const std::array<ImageView, 3>& layers,
                       const std::array<ImageView, 3>& masks);

// Summed distance of a and b (the score). Writes the difference map of
// threshold t into out (a.bytes() bytes) when out is not null. When either
// image is empty or their sizes differ nothing is written and the result is
// EmptyScore: such a pair has no score.
uint32_t DifferencePixels(ImageView a, ImageView b, uint8_t t, uint8_t* out);

// The score alone.
inline uint32_t ScorePixels(ImageView a, ImageView b) {
  return DifferencePixels(a, b, 255, nullptr);
}

// Every colour byte becomes 255 minus itself.
void InvertPixels(uint8_t* dst, const uint8_t* src, size_t n);

// Grey value of gradient mode for a squared distance q (0..195075).
uint8_t GradientValue(uint32_t q);

}  // namespace tb
