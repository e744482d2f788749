#include "solver/unblend.h"

#include <algorithm>
#include <iterator>

#include "imaging/cpu_dispatch.h"
#include "solver/small_divide.h"

namespace tb::solver {
namespace {

// Beyond this mask value the estimate of what lies beneath is too coarse
// to help (the tolerance would grow more than fourfold).
constexpr int kMaxUndoneMask = 191;
// Below this mask value the layer is too faint to estimate.
constexpr int kMinImpliedMask = 64;

// Point i of the level beneath `l` blended through `m` over it, into
// colour[ch * step] and tolerance[ch * step]; false where it cannot be
// known. `up` is known at i.
inline bool UndoPoint(const Level& up, size_t n, size_t i, const uint8_t* m, const uint8_t* l,
                      uint8_t* colour, uint8_t* tolerance, size_t step) {
  for (size_t ch = 0; ch < 3; ++ch) {
    const size_t j = ch * n + i;
    const int mv = m[j];
    if (mv == 0) {
      colour[ch * step] = up.colour[j];
      tolerance[ch * step] = up.tolerance[j];
    } else if (mv <= kMaxUndoneMask) {
      // T = D + trunc((L - D) M / 255) +- tol gives D within
      // (tol + 1) * 255 / (255 - M) of (255 T - M L) / (255 - M).
      const int den = 255 - mv;
      const int num = int(up.colour[j]) * 255 - int(l[j]) * mv;
      const int v = RoundedQuotient(num, den);
      colour[ch * step] = uint8_t(std::clamp(v, 0, 255));
      const auto tol = DivideSmall((up.tolerance[j] + 1u) * 255 + uint32_t(den) - 1, uint32_t(den));
      tolerance[ch * step] = uint8_t(std::min(tol, 255u));
    } else {
      return false;
    }
  }
  return true;
}

inline bool UndoKnown(size_t n, size_t i, const uint8_t* m) {
  return (m[i] <= kMaxUndoneMask) & (m[n + i] <= kMaxUndoneMask) & (m[2 * n + i] <= kMaxUndoneMask);
}

// Point i of the layer that, blended through `m` over `below`, gives `up`
// (see Implied); as UndoPoint.
inline bool ImpliedPoint(const Level& up, size_t n, size_t i, const uint8_t* below,
                         const uint8_t* m, uint8_t* colour, uint8_t* tolerance, size_t step) {
  for (size_t ch = 0; ch < 3; ++ch) {
    const size_t j = ch * n + i;
    const int mv = m[j];
    if (mv < kMinImpliedMask) return false;
    // T = D + trunc((L - D) M / 255) +- tol gives L within
    // (tol + 1) * 255 / M of D + (T - D) 255 / M.
    const int num = (int(up.colour[j]) - int(below[j])) * 255;
    const int q = RoundedQuotient(num, mv);
    colour[ch * step] = uint8_t(std::clamp(int(below[j]) + q, 0, 255));
    const auto tol = DivideSmall((up.tolerance[j] + 1u) * 255 + uint32_t(mv) - 1, uint32_t(mv));
    tolerance[ch * step] = uint8_t(std::min(tol, 255u));
  }
  return true;
}

inline bool ImpliedKnown(size_t n, size_t i, const uint8_t* m) {
  return (m[i] >= kMinImpliedMask) & (m[n + i] >= kMinImpliedMask) &
         (m[2 * n + i] >= kMinImpliedMask);
}

// A level of `a.samples` points, unknown everywhere.
Level Unknown(const PreparedAssets& a) {
  const size_t n = a.samples;
  Level d;
  d.colour.resize(3 * n);
  d.tolerance.resize(3 * n);
  d.known.assign(n, 0);
  d.knownBits.assign(a.sampleWords, 0);
  return d;
}

void MarkKnown(Level& d, size_t i) {
  d.known[i] = 1;
  d.knownBits[i / 64] |= uint64_t{1} << (i % 64);
}

}  // namespace

Level Undo(const PreparedAssets& a, const Level& up, uint8_t mask, uint16_t candidate) {
  const size_t n = a.samples;
  Level d = Unknown(a);
  const uint8_t* m = a.sampledMasks[mask].data();
  const uint8_t* l = a.sampledCandidates[candidate].data();
  for (size_t i = 0; i < n; ++i)
    if (up.known[i] && UndoPoint(up, n, i, m, l, &d.colour[i], &d.tolerance[i], n)) MarkKnown(d, i);
  return d;
}

Level Implied(const PreparedAssets& a, const Level& up, const std::vector<uint8_t>& below,
              uint8_t mask) {
  const size_t n = a.samples;
  Level d = Unknown(a);
  const uint8_t* m = a.sampledMasks[mask].data();
  for (size_t i = 0; i < n; ++i)
    if (up.known[i] && ImpliedPoint(up, n, i, below.data(), m, &d.colour[i], &d.tolerance[i], n))
      MarkKnown(d, i);
  return d;
}

Level TopLevel(const PreparedAssets& a, const std::vector<uint8_t>& sampledTarget,
               uint8_t tolerance) {
  const size_t n = a.samples;
  Level top;
  top.colour = sampledTarget;
  top.tolerance.assign(3 * n, tolerance);
  top.known.assign(n, 1);
  top.knownBits.assign(a.sampleWords, 0);
  for (size_t i = 0; i < n; ++i) top.knownBits[i / 64] |= uint64_t{1} << (i % 64);
  return top;
}

namespace {

inline uint8_t AbsDiff(uint8_t x, uint8_t y) {
  return uint8_t(std::max(x, y) - std::min(x, y));
}

// One known point against every candidate: the candidates' values at the
// point lie side by side (red, green, blue planes `plane` bytes apart), so
// this is a straight byte loop; `hits` counts in bytes.
TB_ALWAYS_INLINE void MatchPointBody(const uint8_t* r, size_t plane, const uint8_t* colour,
                                     const uint8_t* tolerance, uint8_t* hits) {
  const uint8_t* g = r + plane;
  const uint8_t* b = g + plane;
  const uint8_t ur = colour[0], ug = colour[1], ub = colour[2];
  const uint8_t tr = tolerance[0], tg = tolerance[1], tb = tolerance[2];
  for (size_t c = 0; c < kCandidateCount; ++c)
    hits[c] = uint8_t(hits[c] + ((AbsDiff(r[c], ur) <= tr) & (AbsDiff(g[c], ug) <= tg) &
                                 (AbsDiff(b[c], ub) <= tb)));
}

TB_DISPATCHED(void, MatchPoint,
              (const uint8_t* r, size_t plane, const uint8_t* colour, const uint8_t* tolerance,
               uint8_t* hits),
              MatchPointBody, (r, plane, colour, tolerance, hits))

}  // namespace

namespace {

// Counts, for every candidate, the points it matches: byte counters, added
// into the totals before they can overflow.
class MatchCounter {
 public:
  explicit MatchCounter(const PreparedAssets& a) : a_(a), counts_(kCandidateCount, 0) {}

  void add(size_t i, const uint8_t colour[3], const uint8_t tolerance[3]) {
    MatchPoint(a_.byPoint.data() + i * kCandidateCount, a_.samples * kCandidateCount, colour,
               tolerance, hits_);
    if (++pending_ == 255) flush();
  }

  std::vector<uint16_t>& counts() {
    if (pending_) flush();
    return counts_;
  }

 private:
  void flush() {
    for (size_t c = 0; c < kCandidateCount; ++c) counts_[c] = uint16_t(counts_[c] + hits_[c]);
    std::fill(std::begin(hits_), std::end(hits_), uint8_t{0});
    pending_ = 0;
  }

  const PreparedAssets& a_;
  std::vector<uint16_t> counts_;
  uint8_t hits_[kCandidateCount] = {};
  unsigned pending_ = 0;
};

// Every `step`-th of the points, so that about maxPoints are left.
size_t SpreadStep(size_t points, size_t maxPoints) {
  return maxPoints == 0 ? 1 : std::max<size_t>(1, (points + maxPoints - 1) / maxPoints);
}

// The usable candidate with the highest count, ties to the lower index.
std::pair<uint32_t, uint16_t> Top(const PreparedAssets& a, const std::vector<uint16_t>& counts) {
  std::pair<uint32_t, uint16_t> top{0, 0};
  bool any = false;
  for (uint16_t c : a.usableCandidates)
    if (!any || counts[c] > top.first) {
      top = {counts[c], c};
      any = true;
    }
  return top;
}

// Top of the counts over about maxPoints of the points of the level
// beneath `up` where `known(i)`, each worked out by `point` only when
// counted.
template <class Known, class Point>
std::pair<uint32_t, uint16_t> BestBeneath(const PreparedAssets& a, const Level& up,
                                          size_t maxPoints, Known known, Point point) {
  // Gathered without branches: whether a point is known is a coin toss.
  std::vector<uint32_t> points(a.samples);
  size_t count = 0;
  for (size_t i = 0; i < a.samples; ++i) {
    points[count] = uint32_t(i);
    count += size_t(up.known[i] & known(i));
  }
  MatchCounter counter(a);
  for (size_t k = 0, step = SpreadStep(count, maxPoints); k < count; k += step) {
    uint8_t colour[3], tolerance[3];
    point(points[k], colour, tolerance);
    counter.add(points[k], colour, tolerance);
  }
  return Top(a, counter.counts());
}

}  // namespace

std::vector<uint16_t> CountMatches(const PreparedAssets& a, const Level& level,
                                   const uint64_t* region, size_t maxPoints) {
  const size_t n = a.samples;
  std::vector<uint32_t> points;
  points.reserve(n);
  for (size_t i = 0; i < n; ++i)
    if (level.known[i] && (!region || ((region[i / 64] >> (i % 64)) & 1)))
      points.push_back(uint32_t(i));
  MatchCounter counter(a);
  for (size_t k = 0, step = SpreadStep(points.size(), maxPoints); k < points.size(); k += step) {
    const size_t i = points[k];
    const uint8_t colour[3] = {level.colour[i], level.colour[n + i], level.colour[2 * n + i]};
    const uint8_t tolerance[3] = {level.tolerance[i], level.tolerance[n + i],
                                  level.tolerance[2 * n + i]};
    counter.add(i, colour, tolerance);
  }
  return std::move(counter.counts());
}

std::pair<uint32_t, uint16_t> BestUndone(const PreparedAssets& a, const Level& up, uint8_t mask,
                                         uint16_t candidate, size_t maxPoints) {
  const size_t n = a.samples;
  const uint8_t* m = a.sampledMasks[mask].data();
  const uint8_t* l = a.sampledCandidates[candidate].data();
  return BestBeneath(
      a, up, maxPoints, [&](size_t i) { return UndoKnown(n, i, m); },
      [&](size_t i, uint8_t* colour, uint8_t* tolerance) {
        UndoPoint(up, n, i, m, l, colour, tolerance, 1);
      });
}

std::pair<uint32_t, uint16_t> BestImplied(const PreparedAssets& a, const Level& up,
                                          const std::vector<uint8_t>& below, uint8_t mask,
                                          size_t maxPoints) {
  const size_t n = a.samples;
  const uint8_t* m = a.sampledMasks[mask].data();
  return BestBeneath(
      a, up, maxPoints, [&](size_t i) { return ImpliedKnown(n, i, m); },
      [&](size_t i, uint8_t* colour, uint8_t* tolerance) {
        ImpliedPoint(up, n, i, below.data(), m, colour, tolerance, 1);
      });
}

Bitmap MatchBits(const PreparedAssets& a, const Level& level, uint16_t candidate) {
  const size_t n = a.samples;
  Bitmap bits(a.sampleWords, 0);
  const uint8_t* cr = a.sampledCandidates[candidate].data();
  if (!cr) return bits;
  const uint8_t *cg = cr + n, *cb = cg + n;
  const uint8_t *ur = level.colour.data(), *ug = ur + n, *ub = ug + n;
  const uint8_t *tr = level.tolerance.data(), *tg = tr + n, *tb = tg + n;
  for (size_t i = 0; i < n; ++i) {
    const bool ok = level.known[i] && AbsDiff(cr[i], ur[i]) <= tr[i] &&
                    AbsDiff(cg[i], ug[i]) <= tg[i] && AbsDiff(cb[i], ub[i]) <= tb[i];
    bits[i / 64] |= uint64_t{ok} << (i % 64);
  }
  return bits;
}

std::vector<std::pair<uint32_t, uint16_t>> MostMatching(const PreparedAssets& a,
                                                        const std::vector<uint16_t>& counts,
                                                        size_t count) {
  std::vector<std::pair<uint32_t, uint16_t>> counted;
  counted.reserve(a.usableCandidates.size());
  for (uint16_t c : a.usableCandidates) counted.push_back({counts[c], c});
  const size_t keep = std::min(count, counted.size());
  std::partial_sort(counted.begin(), counted.begin() + ptrdiff_t(keep), counted.end(),
                    [](const auto& x, const auto& y) {
                      return x.first != y.first ? x.first > y.first : x.second < y.second;
                    });
  counted.resize(keep);
  return counted;
}

}  // namespace tb::solver
