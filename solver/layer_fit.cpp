#include "solver/layer_fit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <span>

#include "imaging/pixel_kernels.h"
#include "solver/fit_kernels.h"

namespace tb::solver {
namespace {

constexpr size_t kFitPoints = 256;
// Through a mask that shows the layer on more than kFewRows of the points,
// every candidate is summed over the coarse points first, and the
// LayerFit::kFinalists best over all of them. The coarse points are every
// kCoarseStep-th of the fit's points, or every kCoarseStepFew-th where the
// layer shows on at most kSomeRows: points of the grid, not of the mask,
// so that the masks of a fit share their rows.
constexpr size_t kFewRows = 16;
constexpr size_t kSomeRows = 64;
constexpr size_t kCoarseStep = 16;
constexpr size_t kCoarseStepFew = 2;
static_assert(std::has_single_bit(kCoarseStep) && std::has_single_bit(kCoarseStepFew));
// The grid composite of layers [0, end) of b.
std::vector<uint8_t> Composite(const PreparedAssets& a, const Breakdown& b, unsigned end) {
  std::vector<uint8_t> out = a.sampledCandidates[b.layers[0]];
  for (unsigned k = 1; k < end; ++k)
    BlendLayer(out.data(), a.sampledCandidates[b.layers[k]].data(),
               a.sampledMasks[b.masks[k - 1]].data(), out.size());
  return out;
}

}  // namespace

// The rows (2 MB) are scratch for one call of a fit, filled as the call
// needs them: the fits of one thread take turns with one set, instead of
// each tile's search clearing (and the system mapping) its own.
LayerFit::Rows& LayerFit::ThreadRows() {
  thread_local Rows rows{std::vector<float>(kFitPoints * kCandidateLanes),
                         std::vector<float>(kFitPoints * kCandidateLanes)};
  return rows;
}

LayerFit::LayerFit(const PreparedAssets& assets, const std::vector<uint8_t>& sampledTarget)
    : a_(assets), target_(sampledTarget), rows_(ThreadRows()), gains_(kCandidateLanes) {
  // The padding lanes are summed too, and stay -inf.
  unsummed_.assign(kCandidateLanes, -std::numeric_limits<float>::infinity());
  for (size_t c = 0; c < kCandidateCount; ++c)
    if (a_.candidateUsable[c]) unsummed_[c] = 0.f;
}

const std::vector<FitPick>& LayerFit::insertEach(const Breakdown& b, unsigned depth) {
  for (const Fitted& f : fitted_)
    if (f.depth == depth && f.b == b) return f.picks;
  fitted_.push_back({b, depth, {}});
  fit(b, depth, 0, 0, fitted_.back().picks);
  return fitted_.back().picks;
}

std::vector<FitPick> LayerFit::insertThrough(const Breakdown& b, unsigned depth, size_t masks,
                                             size_t perMask) {
  std::vector<FitPick> out;
  if (masks > 0 && perMask > 0) fit(b, depth, masks, perMask, out);
  return out;
}

void LayerFit::fit(const Breakdown& b, unsigned depth, size_t masks, size_t perMask,
                   std::vector<FitPick>& out) {
  if (b.sel >= 3 || depth > b.sel + 1 || a_.usableCandidates.empty()) return;
  // With `masks`: the masks whose best candidate gains most so far,
  // highest first (ties to the lower mask), each with its candidates.
  struct Through {
    float gain;
    std::vector<FitPick> picks;
  };
  std::vector<Through> chosen;
  // Over the new layer: the old layers from `depth` up (the old base at
  // depth 0 shows through the new mask, which the weights carry).
  std::vector<uint8_t> above;
  for (unsigned k = std::max(depth, 1u); k <= b.sel; ++k) above.push_back(b.masks[k - 1]);
  choosePoints(b, above, nullptr,
               depth == 0 ? a_.sampledCandidates[b.layers[0]] : Composite(a_, b, depth));
  const size_t n = a_.samples;
  const size_t count = points_.size();
  // Each mask's rows and weights, and the coarse ones among them, are
  // gathered without branches into lists sized for every point.
  std::vector<uint32_t> rows(count), coarse(count);
  std::vector<float> w(count), coarseW(count);
  std::vector<uint16_t> top;
  for (uint8_t m : a_.usableMasks) {
    const float* weights = a_.maskWeights.data() + size_t(m) * n;
    size_t shown = 0;
    for (size_t j = 0; j < count; ++j) {
      const float v = weights[points_[j]];
      rows[shown] = uint32_t(j);
      w[shown] = depth == 0 ? 1 - v : v;
      shown += w[shown] > 0;
    }
    const uint32_t step = shown > kSomeRows ? kCoarseStep : kCoarseStepFew;
    size_t coarseCount = 0;
    for (size_t k = 0; k < shown; ++k) {
      coarse[coarseCount] = rows[k];
      coarseW[coarseCount] = w[k];
      coarseCount += (rows[k] & (step - 1)) == 0;
    }
    FitPick best{-std::numeric_limits<float>::infinity(), m, a_.usableCandidates.front()};
    // A layer that shows on few points has every candidate summed over
    // all of them; otherwise every candidate over the coarse rows first,
    // then the best few over all rows.
    const bool few = shown <= kFewRows;
    const std::span<const uint32_t> summed(few ? rows.data() : coarse.data(),
                                           few ? shown : coarseCount);
    for (uint32_t j : summed) ensureRow(j);
    gains_ = unsummed_;
    MaskGains(gains_.data(), rows_.x.data(), rows_.y.data(), summed.data(),
              few ? w.data() : coarseW.data(), summed.size());
    if (few) {
      for (uint16_t c : a_.usableCandidates)
        if (gains_[c] > best.gain) best = {gains_[c], m, c};
    } else {
      top = BestByGain(gains_, kFinalists);
      std::sort(top.begin(), top.end());
      const std::array<float, kFinalists> g = gainsOver(top, {rows.data(), shown}, w.data());
      for (size_t k = 0; k < top.size(); ++k)
        if (g[k] > best.gain) best = {g[k], m, top[k]};
    }
    if (masks == 0) {
      out.push_back(best);
      continue;
    }
    if (!(best.gain > 0) || (chosen.size() == masks && !(best.gain > chosen.back().gain))) continue;
    // gains_ still holds the first ranking's sums through m.
    Through through{best.gain, {best}};
    for (uint16_t c : BestByGain(gains_, perMask))
      if (c != best.candidate) through.picks.push_back({gains_[c], m, c});
    const auto at = std::find_if(chosen.begin(), chosen.end(),
                                 [&](const Through& x) { return best.gain > x.gain; });
    chosen.insert(at, std::move(through));
    if (chosen.size() > masks) chosen.pop_back();
  }
  for (const Through& x : chosen) out.insert(out.end(), x.picks.begin(), x.picks.end());
}

void LayerFit::choosePoints(const Breakdown& b, const std::vector<uint8_t>& above, const float* own,
                            const std::vector<uint8_t>& z) {
  const size_t n = a_.samples;
  std::vector<float> p(n, 1.f);
  for (uint8_t m : above) {
    const float* w = a_.maskWeights.data() + size_t(m) * n;
    for (size_t i = 0; i < n; ++i) p[i] *= 1 - w[i];
  }
  std::vector<uint32_t> shown;
  for (size_t i = 0; i < n; ++i)
    if (p[i] > 0 && (!own || own[i] > 0)) shown.push_back(uint32_t(i));
  points_.clear();
  const size_t step = std::max<size_t>(1, (shown.size() + kFitPoints - 1) / kFitPoints);
  for (size_t k = 0; k < shown.size(); k += step) points_.push_back(shown[k]);
  const std::vector<uint8_t> composite = Composite(a_, b, b.sel + 1);
  point_.resize(points_.size());
  for (size_t j = 0; j < points_.size(); ++j) {
    const size_t i = points_[j];
    Point& pt = point_[j];
    pt.p = p[i];
    for (size_t ch = 0; ch < 3; ++ch) {
      pt.r[ch] = float(target_[ch * n + i]) - float(composite[ch * n + i]);
      pt.z[ch] = float(z[ch * n + i]);
    }
  }
  rowDone_.assign(points_.size(), 0);
}

const std::vector<float>& LayerFit::replaceGains(const Breakdown& b, unsigned layer) {
  std::vector<uint8_t> above;
  for (unsigned k = layer + 1; k <= b.sel; ++k) above.push_back(b.masks[k - 1]);
  const float* own =
      layer == 0 ? nullptr : a_.maskWeights.data() + size_t(b.masks[layer - 1]) * a_.samples;
  choosePoints(b, above, own, a_.sampledCandidates[b.layers[layer]]);
  std::vector<uint32_t> rows(points_.size());
  std::vector<float> w(points_.size(), 1.f);
  for (uint32_t j = 0; j < points_.size(); ++j) {
    rows[j] = j;
    if (own) w[j] = own[points_[j]];
    ensureRow(j);
  }
  gains_ = unsummed_;
  MaskGains(gains_.data(), rows_.x.data(), rows_.y.data(), rows.data(), w.data(), rows.size());
  return gains_;
}

void LayerFit::ensureRow(uint32_t j) {
  if (rowDone_[j]) return;
  rowDone_[j] = 1;
  const Point& pt = point_[j];
  FitPoint(a_.byPoint.data() + size_t(points_[j]) * kCandidateLanes, a_.samples * kCandidateLanes,
           pt.r, pt.z, pt.p, rows_.x.data() + j * kCandidateLanes,
           rows_.y.data() + j * kCandidateLanes);
}

std::array<float, LayerFit::kFinalists> LayerFit::gainsOver(const std::vector<uint16_t>& cs,
                                                            std::span<const uint32_t> rows,
                                                            const float* w) const {
  // Each candidate in a lane of its own, summed in the rows' order: the
  // same bits as one candidate at a time.
  using Lanes = float __attribute__((vector_size(4 * kFinalists)));
  using Ints8 = int32_t __attribute__((vector_size(4 * kFinalists)));
  std::array<float, kFinalists> out{};
  if (cs.empty()) return out;
  const size_t n = a_.samples;
  std::array<const uint8_t*, kFinalists> l;
  for (size_t q = 0; q < kFinalists; ++q)
    l[q] = a_.sampledCandidates[cs[std::min(q, cs.size() - 1)]].data();
  Lanes gain = {};
  for (size_t k = 0; k < rows.size(); ++k) {
    const Point& pt = point_[rows[k]];
    const size_t i = points_[rows[k]];
    // The bytes into integer lanes first, then one conversion each. The
    // loop is unrolled so that every lane is set in a register: WebAssembly's
    // compiler otherwise goes through memory for each lane.
    Ints8 ri, gi, bi;
#pragma GCC unroll 8
    for (size_t q = 0; q < kFinalists; ++q) {
      ri[q] = l[q][i];
      gi[q] = l[q][n + i];
      bi[q] = l[q][2 * n + i];
    }
    const Lanes r = __builtin_convertvector(ri, Lanes), g = __builtin_convertvector(gi, Lanes),
                b = __builtin_convertvector(bi, Lanes);
    const Lanes dr = r - pt.z[0], dg = g - pt.z[1], db = b - pt.z[2];
    const Lanes x = 2 * pt.p * (pt.r[0] * dr + pt.r[1] * dg + pt.r[2] * db);
    const Lanes y = pt.p * pt.p * (dr * dr + dg * dg + db * db);
    const float wk = w[k];
    gain += wk * x - wk * wk * y;
  }
  for (size_t q = 0; q < kFinalists; ++q) out[q] = gain[q];
  return out;
}

namespace {

using Floats16 = float __attribute__((vector_size(64)));
constexpr size_t kLanes = 16;
constexpr float kNone = -std::numeric_limits<float>::infinity();

// The kLanes gains from `from`, padded with kNone past the end (into a
// reference: a vector this wide returned by value takes another calling
// convention at each instruction-set level).
void Stretch(const std::vector<float>& gain, size_t from, Floats16& v) {
  const size_t lanes = std::min(kLanes, gain.size() - from);
  if (lanes == kLanes) {
    std::memcpy(&v, gain.data() + from, sizeof v);
  } else {
    for (size_t k = 0; k < kLanes; ++k) v[k] = k < lanes ? gain[from + k] : kNone;
  }
}

}  // namespace

std::vector<uint16_t> BestByGain(const std::vector<float>& gain, size_t n) {
  std::vector<uint16_t> best;
  if (n == 0) return best;
  // The highest gain of each stretch of kLanes candidates, the last
  // padded with kNone.
  const size_t count = gain.size(), stretches = (count + kLanes - 1) / kLanes;
  std::vector<float> top(stretches);
  for (size_t j = 0; j < stretches; ++j) {
    Floats16 v;
    Stretch(gain, j * kLanes, v);
    // Each step folds the upper half of what is left onto the lower.
    Floats16 s =
        __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
    v = v > s ? v : s;
    s = __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10, 11);
    v = v > s ? v : s;
    s = __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
    v = v > s ? v : s;
    s = __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    v = v > s ? v : s;
    top[j] = v[0];
  }
  // A floor: the stretches in n groups of neighbours, the lowest of the
  // groups' highest gains. The groups are disjoint, so n candidates reach
  // the floor, and one below it is not among the best n: most stretches
  // are passed over whole.
  float floor = kNone;
  if (stretches >= n) {
    floor = std::numeric_limits<float>::infinity();
    const size_t each = stretches / n;
    for (size_t k = 0; k < n; ++k) {
      const auto from = top.begin() + ptrdiff_t(k * each);
      const auto to = k + 1 == n ? top.end() : from + ptrdiff_t(each);
      floor = std::min(floor, *std::max_element(from, to));
    }
  }
  // Then the stretches that reach it, the best so far kept in order. A
  // stretch's lanes that can enter are found at once: those at or above
  // the floor, or, once n are kept, above the last kept's gain (the
  // candidates come in ascending order, so an equal gain loses its tie).
  // The threshold only rises within a stretch, so each of those lanes is
  // checked again as it comes.
  const auto better = [&](uint16_t x, uint16_t y) {
    if (gain[x] != gain[y]) return gain[x] > gain[y];
    return x < y;
  };
  using Ints16 = int32_t __attribute__((vector_size(64)));
  best.reserve(n + 1);
  for (size_t j = 0; j < stretches; ++j) {
    if (top[j] < floor || top[j] == kNone) continue;
    const size_t from = j * kLanes;
    Floats16 v;
    Stretch(gain, from, v);
    const bool full = best.size() == n;
    const float at = full ? gain[best.back()] : floor;
    const Ints16 in = full ? Ints16(v > at) : Ints16((v >= at) & (v != kNone));
    uint32_t lanes = 0;
    for (size_t k = 0; k < kLanes; ++k) lanes |= uint32_t(in[k] & 1) << k;
    for (; lanes != 0; lanes &= lanes - 1) {
      const size_t c = from + size_t(std::countr_zero(lanes));
      const auto candidate = uint16_t(c);
      if (gain[c] < floor || gain[c] == kNone ||
          (best.size() == n && !better(candidate, best.back())))
        continue;
      best.insert(std::upper_bound(best.begin(), best.end(), candidate, better), candidate);
      if (best.size() > n) best.pop_back();
    }
  }
  return best;
}

uint16_t TopByGain(const std::vector<float>& gain, const std::vector<uint16_t>& candidates,
                   uint16_t current) {
  uint16_t top = current;
  for (uint16_t c : candidates)
    if (gain[c] > gain[top]) top = c;
  return top;
}

}  // namespace tb::solver
