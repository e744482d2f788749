#include "solver/fast_evaluator.h"

#include <cmath>
#include <cstring>

#include "imaging/cpu_dispatch.h"
#include "imaging/pixel_kernels.h"

namespace tb::solver {

namespace {

// Sixteen running sums, one per lane, added in a fixed order at the end, so
// the result has the same bits however wide the vectors. Each square fits
// 16 bits, which every x86 level multiplies natively; their sum is exact in
// a float.
TB_ALWAYS_INLINE float PlanarDistanceBody(const uint8_t* a, const uint8_t* b, size_t pixels) {
  constexpr size_t kLanes = 16;
  float lanes[kLanes] = {};
  const uint8_t *ar = a, *ag = a + pixels, *ab = a + 2 * pixels;
  const uint8_t *br = b, *bg = b + pixels, *bb = b + 2 * pixels;
  const auto square = [](uint8_t x, uint8_t y) {
    const auto d = int16_t(int16_t(x) - int16_t(y));
    return uint32_t(uint16_t(d * d));
  };
  const auto distance = [&](size_t p) {
    const uint32_t q = square(ar[p], br[p]) + square(ag[p], bg[p]) + square(ab[p], bb[p]);
    return std::sqrt(float(int32_t(q)));
  };
  size_t p = 0;
  for (; p + kLanes <= pixels; p += kLanes)
    for (size_t j = 0; j < kLanes; ++j) lanes[j] += distance(p + j);
  for (size_t j = 0; p < pixels; ++p, ++j) lanes[j] += distance(p);
  float sum = 0;
  for (float v : lanes) sum += v;
  return sum;
}

}  // namespace

TB_DISPATCHED(float, PlanarDistance, (const uint8_t* a, const uint8_t* b, size_t pixels),
              PlanarDistanceBody, (a, b, pixels))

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
