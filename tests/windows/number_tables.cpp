// Prints, for every squared colour distance 0..195075, the distance as the
// score takes it (the bits of float(sqrt(double(q)))) and the gradient
// map's grey value. Built for Linux and for Windows: the two outputs must
// be the same bytes, so the C runtimes' sqrt and pow agree on every input
// the scores and maps can meet.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "imaging/pixel_kernels.h"

int main() {
  constexpr uint32_t kMaxSquaredDistance = 3 * 255 * 255;
  for (uint32_t q = 0; q <= kMaxSquaredDistance; ++q) {
    const float d = static_cast<float>(std::sqrt(static_cast<double>(q)));
    uint32_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    std::printf("%u %08x %u\n", q, bits, unsigned{tb::GradientValue(q)});
  }
  return 0;
}
