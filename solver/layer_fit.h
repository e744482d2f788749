// Which candidate a new layer should be, by least squares. With the other
// layers of a stack fixed, the composite is affine in the new layer's
// colours: putting candidate L in at some depth changes it by W (L - Z),
// where Z is the image the layer covers (for a new base: the old base,
// which then shows over it through the new mask) and W is how much of the
// layer shows: its mask's value (for a new base, one minus it) times what
// the layers above leave. With R the target minus today's composite, the
// squared error falls by  sum 2 W R (L - Z) - W^2 (L - Z)^2 ; this is that
// sum for every candidate and mask at once.
//
// Unlike matching colours within a tolerance, it weighs every point by how
// much the layer shows there, so it also finds a layer that shows faintly,
// through noise, or in a tile stored with a palette. It ranks proposals
// only (the blends' rounding is left out): the search scores what it keeps
// with its own measure.
//
// The sums run over up to 256 points of the coarse grid where the layer can
// show, evenly spread over them, every candidate in its own float lane and
// in the same order at every vector width, so the result is the same bits
// on every machine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "solver/breakdown.h"
#include "solver/prepared_assets.h"

namespace tb::solver {

struct FitPick {
  float gain = 0;  // estimated fall of the squared error on the points
  uint8_t mask = 0;
  uint16_t candidate = 0;
};

class LayerFit {
 public:
  // `sampledTarget`: the target on the coarse grid (SamplePlanar). Both
  // must outlive the fit.
  LayerFit(const PreparedAssets& assets, const std::vector<uint8_t>& sampledTarget);

  // A new layer at `depth` of b (b has at most three layers; at depth 0 a
  // new base). For each usable mask, the candidate with the highest gain
  // through it, ties to the lower index; nothing when b is full. A search
  // comes back to the same stacks: each answer is kept and given again.
  const std::vector<FitPick>& insertEach(const Breakdown& b, unsigned depth);

  // The same new layer, looked at more widely: the `masks` masks whose
  // best candidate (as insertEach finds it) gains most, highest first, ties
  // to the lower mask, each with that candidate first and then the others
  // of the `perMask` that insertEach's first ranking (over a coarse part of
  // the points where the layer shows on many) puts highest, mask by mask.
  // Not kept.
  std::vector<FitPick> insertThrough(const Breakdown& b, unsigned depth, size_t masks,
                                     size_t perMask);

  // Another candidate for layer `layer` of b, through that layer's own mask:
  // every candidate's gain, indexed by candidate (unusable ones, and the
  // padding up to kCandidateLanes, -inf).
  const std::vector<float>& replaceGains(const Breakdown& b, unsigned layer);

 private:
  // What a fit point needs: P, R and Z (see above).
  struct Point {
    float p;
    float r[3], z[3];
  };
  // Chooses up to kFitPoints of the grid points where a layer under the
  // masks `above` (and through `own`, when given) shows, and sets up P, R
  // and Z there.
  void choosePoints(const Breakdown& b, const std::vector<uint8_t>& above, const float* own,
                    const std::vector<uint8_t>& z);
  // insertEach with masks == 0, else insertThrough, into `out`.
  void fit(const Breakdown& b, unsigned depth, size_t masks, size_t perMask,
           std::vector<FitPick>& out);
  // Fills row j of the rows once per fit.
  void ensureRow(uint32_t j);
  // The gains of up to kFinalists candidates over the rows given, with
  // their weights: the same sums as the rows give, in the same order.
  static constexpr size_t kFinalists = 8;
  std::array<float, kFinalists> gainsOver(const std::vector<uint16_t>& cs,
                                          std::span<const uint32_t> rows, const float* w) const;

  const PreparedAssets& a_;
  const std::vector<uint8_t>& target_;
  // Per fit point and candidate lane: 2 P R . (L - Z) and P^2 |L - Z|^2,
  // P what the layers above leave of the point; scratch for one call,
  // shared by the fits of a thread.
  struct Rows {
    std::vector<float> x, y;
  };
  static Rows& ThreadRows();
  Rows& rows_;
  std::vector<uint32_t> points_;  // the grid points of the rows
  std::vector<Point> point_;
  std::vector<uint8_t> rowDone_;
  std::vector<float> gains_;  // per candidate lane
  // Where gains start: 0, or -inf for an unusable candidate.
  std::vector<float> unsummed_;
  struct Fitted {
    Breakdown b;
    unsigned depth;
    std::vector<FitPick> picks;
  };
  std::vector<Fitted> fitted_;
};

// The `n` candidates with the highest gain, best first, ties to the lower
// index; `gain` is indexed by candidate, -inf for one that is not to be
// picked (as replaceGains gives them).
std::vector<uint16_t> BestByGain(const std::vector<float>& gain, size_t n);

// Of `candidates`, the one with the highest gain; `current` unless another
// is strictly higher (ties to the first met).
uint16_t TopByGain(const std::vector<float>& gain, const std::vector<uint16_t>& candidates,
                   uint16_t current);

}  // namespace tb::solver
