// Which pixels of the target each candidate shows as they are: a bitmap per
// candidate of the pixels where it equals the target within a tolerance in
// every channel. Where a layer is fully shown (mask 255 and nothing above
// it), an exact tile equals that layer's candidate; so these bitmaps,
// intersected with the masks' full and empty regions, tell which candidate
// and mask explain which part of the tile without composing anything.
#pragma once

#include <cstdint>
#include <vector>

#include "solver/prepared_assets.h"

namespace tb::solver {

inline uint32_t CountAnd(const uint64_t* a, const uint64_t* b, size_t words) {
  uint32_t n = 0;
  for (size_t i = 0; i < words; ++i) n += uint32_t(__builtin_popcountll(a[i] & b[i]));
  return n;
}

inline uint32_t CountAnd3(const uint64_t* a, const uint64_t* b, const uint64_t* c, size_t words) {
  uint32_t n = 0;
  for (size_t i = 0; i < words; ++i) n += uint32_t(__builtin_popcountll(a[i] & b[i] & c[i]));
  return n;
}

class MatchMaps {
 public:
  MatchMaps(const PreparedAssets& assets, const std::vector<uint8_t>& target, uint8_t tolerance);
  const uint64_t* bits(uint16_t candidate) const { return bits_.data() + candidate * words_; }

 private:
  size_t words_;
  std::vector<uint64_t> bits_;  // kCandidateCount bitmaps; unusable ones empty
};

}  // namespace tb::solver
