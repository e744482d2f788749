#include "solver/fast_evaluator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/cpu_dispatch.h"
#include "imaging/pixel_kernels.h"

namespace tb::solver {
namespace {

// Each pixel's distance in 1/256, rounded, summed per block. Each square
// fits 16 bits, which every x86 level multiplies natively; their sum is
// exact in a float, and the square root is correctly rounded everywhere.
TB_ALWAYS_INLINE void BlockDistancesBody(const uint8_t* a, const uint8_t* b, size_t count,
                                         uint32_t* sums) {
  const auto square = [](uint8_t x, uint8_t y) {
    const auto d = int16_t(int16_t(x) - int16_t(y));
    return uint32_t(uint16_t(d * d));
  };
  for (size_t k = 0; k < count; ++k) {
    const uint8_t* x = a + k * 3 * kBlockPixels;
    const uint8_t* y = b + k * 3 * kBlockPixels;
    int32_t d[kBlockPixels];
    for (size_t p = 0; p < kBlockPixels; ++p) {
      const uint32_t q = square(x[p], y[p]) + square(x[kBlockPixels + p], y[kBlockPixels + p]) +
                         square(x[2 * kBlockPixels + p], y[2 * kBlockPixels + p]);
      d[p] = int32_t(std::sqrt(float(int32_t(q))) * float(1 << kFastScoreShift) + 0.5f);
    }
    int32_t sum = 0;
    for (size_t p = 0; p < kBlockPixels; ++p) sum += d[p];
    sums[k] = uint32_t(sum);
  }
}

}  // namespace

TB_DISPATCHED(void, BlockDistances,
              (const uint8_t* a, const uint8_t* b, size_t count, uint32_t* sums),
              BlockDistancesBody, (a, b, count, sums))

FastEvaluator::FastEvaluator(const PreparedAssets& assets, const std::vector<uint8_t>& target)
    : assets_(assets),
      target_(target),
      bytes_(3 * kBlockPixels * assets.blocks),
      below_(bytes_),
      work_(bytes_),
      sums_(assets.blocks),
      trial_(assets.blocks),
      covered_(assets.blocks),
      candidateShows_(assets.blocks),
      maskShows_(assets.blocks) {}

FastScore FastEvaluator::score(const Breakdown& b) {
  return focus(b, 0);
}

FastScore FastEvaluator::focus(const Breakdown& b, unsigned layer) {
  focused_ = b;
  layer_ = layer;
  if (layer > 0) {
    std::memcpy(below_.data(), assets_.candidates[b.layers[0]].data(), bytes_);
    for (unsigned k = 1; k < layer; ++k)
      BlendLayer(below_.data(), assets_.candidates[b.layers[k]].data(),
                 assets_.masks[b.masks[k - 1]].data(), bytes_);
  }
  const uint8_t mask = layer == 0 ? 0 : b.masks[layer - 1];
  retry(0, assets_.blocks, b.layers[layer], mask);
  sums_.swap(trial_);
  total_ = 0;
  for (uint32_t s : sums_) total_ += s;
  std::fill(covered_.begin(), covered_.end(), uint8_t{0});
  for (unsigned k = layer + 1; k <= b.sel; ++k) {
    const std::vector<uint8_t>& full = assets_.blockFull[b.masks[k - 1]];
    for (size_t i = 0; i < assets_.blocks; ++i) covered_[i] |= full[i];
  }
  candidateKept_ = int64_t(total_);
  for (size_t i = 0; i < assets_.blocks; ++i) {
    candidateShows_[i] = uint8_t(!covered_[i] && (layer == 0 || assets_.blockShown[mask][i]));
    if (candidateShows_[i]) candidateKept_ -= int64_t(sums_[i]);
  }
  return total_;
}

void FastEvaluator::retry(size_t first, size_t end, uint16_t candidate, uint8_t mask) {
  const size_t from = first * 3 * kBlockPixels, count = (end - first) * 3 * kBlockPixels;
  uint8_t* w = work_.data() + from;
  if (layer_ == 0) {
    std::memcpy(w, assets_.candidates[candidate].data() + from, count);
  } else {
    std::memcpy(w, below_.data() + from, count);
    BlendLayer(w, assets_.candidates[candidate].data() + from, assets_.masks[mask].data() + from,
               count);
  }
  for (unsigned k = layer_ + 1; k <= focused_.sel; ++k)
    BlendLayer(w, assets_.candidates[focused_.layers[k]].data() + from,
               assets_.masks[focused_.masks[k - 1]].data() + from, count);
  BlockDistances(w, target_.data() + from, end - first, trial_.data() + first);
}

FastScore FastEvaluator::tryBlocks(const std::vector<uint8_t>& active, int64_t kept,
                                   uint16_t candidate, uint8_t mask, FastScore limit) {
  // The blocks outside `active` keep their sums (`kept` in all); those
  // inside are recomputed a few at a time, and once what is known already
  // reaches the limit the rest cannot bring it back below.
  constexpr size_t kStep = 8;
  const size_t blocks = assets_.blocks;
  int64_t known = kept;
  for (size_t i = 0; i < blocks;) {
    if (!active[i]) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < blocks && end - i < kStep && active[end]) ++end;
    retry(i, end, candidate, mask);
    for (size_t k = i; k < end; ++k) known += int64_t(trial_[k]);
    if (FastScore(known) >= limit) return FastScore(known);
    i = end;
  }
  return FastScore(known);
}

FastScore FastEvaluator::tryCandidate(uint16_t candidate, FastScore limit) {
  return tryBlocks(candidateShows_, candidateKept_, candidate,
                   layer_ == 0 ? 0 : focused_.masks[layer_ - 1], limit);
}

FastScore FastEvaluator::tryMask(uint8_t mask, FastScore limit) {
  return tryLayer(focused_.layers[layer_], mask, limit);
}

FastScore FastEvaluator::tryLayer(uint16_t candidate, uint8_t mask, FastScore limit) {
  // The open layer shows where its old mask or its new one is not 0.
  const std::vector<uint8_t>& before = assets_.blockShown[focused_.masks[layer_ - 1]];
  const std::vector<uint8_t>& after = assets_.blockShown[mask];
  int64_t kept = int64_t(total_);
  for (size_t i = 0; i < assets_.blocks; ++i) {
    maskShows_[i] = uint8_t(!covered_[i] && (before[i] || after[i]));
    if (maskShows_[i]) kept -= int64_t(sums_[i]);
  }
  return tryBlocks(maskShows_, kept, candidate, mask, limit);
}

}  // namespace tb::solver
