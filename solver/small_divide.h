// Division of small numbers by a byte without a divide instruction: the
// grid's unblending divides by mask values at every point it works out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tb::solver {

namespace detail {
// ceil(2^32 / d); entry 0 unused.
inline constexpr std::array<uint64_t, 256> kReciprocals = [] {
  std::array<uint64_t, 256> r{};
  for (size_t d = 1; d < 256; ++d) r[d] = ((uint64_t{1} << 32) + d - 1) / d;
  return r;
}();
}  // namespace detail

// x / d for x < 2^16 and 1 <= d <= 255. Exact: ceil(2^32 / d) exceeds
// 2^32 / d by less than 1, so the product exceeds x 2^32 / d by less than
// x, which is below 2^32 / d; and x / d's fraction is at most (d - 1) / d.
inline uint32_t DivideSmall(uint32_t x, uint32_t d) {
  return uint32_t((uint64_t(x) * detail::kReciprocals[d]) >> 32);
}

// num / d rounded half away from zero, for |num| + d / 2 < 2^16.
inline int RoundedQuotient(int num, int d) {
  const auto half = uint32_t(d / 2);
  return num >= 0 ? int(DivideSmall(uint32_t(num) + half, uint32_t(d)))
                  : -int(DivideSmall(uint32_t(-num) + half, uint32_t(d)));
}

}  // namespace tb::solver
