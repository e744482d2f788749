// The search's own measure of a breakdown: the composite built on colour
// planes and its summed Euclidean distance to the target in single
// precision, added in sixteen lanes so that the loop vectorises. Close to
// the exact score but not it; the final choice is always made on the exact
// score. Holding all layers but one fixed, the composite below that layer is
// kept, so trying another candidate or mask for it blends only from there.
#pragma once

#include <cstdint>
#include <vector>

#include "solver/breakdown.h"
#include "solver/prepared_assets.h"

namespace tb::solver {

// Summed distance of two planar images of `pixels` pixels.
float PlanarDistance(const uint8_t* a, const uint8_t* b, size_t pixels);

class FastEvaluator {
 public:
  FastEvaluator(const PreparedAssets& assets, const std::vector<uint8_t>& target);

  // The whole breakdown (every layer and mask must be usable).
  float score(const Breakdown& b);

  // Keeps `b` with layer `layer` open: then tryCandidate / tryMask score b
  // with that layer's candidate, or (layer >= 1) its mask, replaced.
  void focus(const Breakdown& b, unsigned layer);
  float tryCandidate(uint16_t candidate);
  float tryMask(uint8_t mask);

 private:
  float finish(std::vector<uint8_t>& work);

  const PreparedAssets& assets_;
  const std::vector<uint8_t>& target_;
  size_t bytes_ = 0;
  Breakdown focused_;
  unsigned layer_ = 0;
  std::vector<uint8_t> below_, work_;
};

}  // namespace tb::solver
