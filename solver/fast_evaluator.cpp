#include "solver/fast_evaluator.h"

#include <cmath>
#include <cstring>

#include "imaging/pixel_kernels.h"

namespace tb::solver {

float PlanarDistance(const uint8_t* a, const uint8_t* b, size_t pixels) {
  constexpr size_t kLanes = 16;
  float lanes[kLanes] = {};
  const uint8_t *ar = a, *ag = a + pixels, *ab = a + 2 * pixels;
  const uint8_t *br = b, *bg = b + pixels, *bb = b + 2 * pixels;
  size_t p = 0;
  for (; p + kLanes <= pixels; p += kLanes) {
    for (size_t j = 0; j < kLanes; ++j) {
      const int32_t dr = int32_t(ar[p + j]) - int32_t(br[p + j]);
      const int32_t dg = int32_t(ag[p + j]) - int32_t(bg[p + j]);
      const int32_t db = int32_t(ab[p + j]) - int32_t(bb[p + j]);
      lanes[j] += std::sqrt(float(dr * dr + dg * dg + db * db));
    }
  }
  for (size_t j = 0; p < pixels; ++p, ++j) {
    const int32_t dr = int32_t(ar[p]) - int32_t(br[p]);
    const int32_t dg = int32_t(ag[p]) - int32_t(bg[p]);
    const int32_t db = int32_t(ab[p]) - int32_t(bb[p]);
    lanes[j] += std::sqrt(float(dr * dr + dg * dg + db * db));
  }
  float sum = 0;
  for (float v : lanes) sum += v;
  return sum;
}

FastEvaluator::FastEvaluator(const PreparedAssets& assets, const std::vector<uint8_t>& target)
    : assets_(assets), target_(target), bytes_(3 * assets.pixels), below_(bytes_), work_(bytes_) {}

float FastEvaluator::finish(std::vector<uint8_t>& work) {
  for (unsigned k = layer_ + 1; k <= focused_.sel; ++k)
    BlendLayer(work.data(), assets_.candidates[focused_.layers[k]].data(),
               assets_.masks[focused_.masks[k - 1]].data(), bytes_);
  return PlanarDistance(work.data(), target_.data(), assets_.pixels);
}

float FastEvaluator::score(const Breakdown& b) {
  focus(b, 0);
  return tryCandidate(b.layers[0]);
}

void FastEvaluator::focus(const Breakdown& b, unsigned layer) {
  focused_ = b;
  layer_ = layer;
  if (layer == 0) return;
  std::memcpy(below_.data(), assets_.candidates[b.layers[0]].data(), bytes_);
  for (unsigned k = 1; k < layer; ++k)
    BlendLayer(below_.data(), assets_.candidates[b.layers[k]].data(),
               assets_.masks[b.masks[k - 1]].data(), bytes_);
}

float FastEvaluator::tryCandidate(uint16_t candidate) {
  const uint8_t* c = assets_.candidates[candidate].data();
  if (layer_ == 0) {
    std::memcpy(work_.data(), c, bytes_);
  } else {
    std::memcpy(work_.data(), below_.data(), bytes_);
    BlendLayer(work_.data(), c, assets_.masks[focused_.masks[layer_ - 1]].data(), bytes_);
  }
  return finish(work_);
}

float FastEvaluator::tryMask(uint8_t mask) {
  std::memcpy(work_.data(), below_.data(), bytes_);
  BlendLayer(work_.data(), assets_.candidates[focused_.layers[layer_]].data(),
             assets_.masks[mask].data(), bytes_);
  return finish(work_);
}

}  // namespace tb::solver
