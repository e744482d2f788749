#include "solver/unblend.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "imaging/cpu_dispatch.h"
#include "solver/small_divide.h"

namespace tb::solver {
namespace {

// Point i of the level beneath `l` blended through `m` over it, into
// colour[ch * step] and tolerance[ch * step]; false where it cannot be
// known. `up` is known at i.
inline bool UndoPoint(const Level& up, size_t n, size_t i, const uint8_t* m, size_t mStep,
                      const uint8_t* l, uint8_t* colour, uint8_t* tolerance, size_t step) {
  for (size_t ch = 0; ch < 3; ++ch) {
    const size_t j = ch * n + i;
    const int mv = m[ch * mStep];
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

// Point i of the layer that, blended through `m` over `below`, gives `up`
// (see Implied); as UndoPoint.
inline bool ImpliedPoint(const Level& up, size_t n, size_t i, const uint8_t* below,
                         const uint8_t* m, size_t mStep, uint8_t* colour, uint8_t* tolerance,
                         size_t step) {
  for (size_t ch = 0; ch < 3; ++ch) {
    const size_t j = ch * n + i;
    const int mv = m[ch * mStep];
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
    if (up.known[i] && UndoPoint(up, n, i, m + i, n, l, &d.colour[i], &d.tolerance[i], n))
      MarkKnown(d, i);
  return d;
}

Level Implied(const PreparedAssets& a, const Level& up, const std::vector<uint8_t>& below,
              uint8_t mask) {
  const size_t n = a.samples;
  Level d = Unknown(a);
  const uint8_t* m = a.sampledMasks[mask].data();
  for (size_t i = 0; i < n; ++i)
    if (up.known[i] &&
        ImpliedPoint(up, n, i, below.data(), m + i, n, &d.colour[i], &d.tolerance[i], n))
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
// this is a straight byte loop; `hits` counts in bytes. |v - u| <= t is
// lo <= v <= hi with lo and hi clamped to 0..255, which is one wrapping
// subtraction and one comparison: v - lo wraps past hi - lo below lo.
TB_ALWAYS_INLINE void MatchPointBody(const uint8_t* r, size_t plane, const uint8_t* colour,
                                     const uint8_t* tolerance, uint8_t* hits) {
  const uint8_t* g = r + plane;
  const uint8_t* b = g + plane;
  uint8_t lo[3], width[3];
  for (size_t ch = 0; ch < 3; ++ch) {
    lo[ch] = uint8_t(std::max(0, int(colour[ch]) - int(tolerance[ch])));
    width[ch] = uint8_t(std::min(255, int(colour[ch]) + int(tolerance[ch])) - lo[ch]);
  }
  const uint8_t lr = lo[0], lg = lo[1], lb = lo[2];
  const uint8_t wr = width[0], wg = width[1], wb = width[2];
  for (size_t c = 0; c < kCandidateCount; ++c)
    hits[c] = uint8_t(hits[c] + ((uint8_t(r[c] - lr) <= wr) & (uint8_t(g[c] - lg) <= wg) &
                                 (uint8_t(b[c] - lb) <= wb)));
}

TB_DISPATCHED(void, MatchPoint,
              (const uint8_t* r, size_t plane, const uint8_t* colour, const uint8_t* tolerance,
               uint8_t* hits),
              MatchPointBody, (r, plane, colour, tolerance, hits))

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

// The usable candidate with the highest count, ties to the lower index;
// `wide` (when not null) holds what was added up before `counts`.
std::pair<uint32_t, uint16_t> Top(const PreparedAssets& a, const uint8_t* counts,
                                  const uint16_t* wide) {
  if (a.usableCandidates.empty()) return {0, 0};
  if (wide) {
    std::pair<uint32_t, uint16_t> top{0, a.usableCandidates.front()};
    for (uint16_t c : a.usableCandidates)
      if (uint32_t(counts[c] + wide[c]) > top.first) top = {counts[c] + wide[c], c};
    return top;
  }
  // The highest count of a usable candidate in one straight pass, then the
  // first that has it.
  const uint8_t* usable = a.candidateUsable.data();
  uint8_t most = 0;
  for (size_t c = 0; c < kCandidateCount; ++c)
    most = std::max(most, uint8_t(counts[c] & usable[c]));
  if (most == 0) return {0, a.usableCandidates.front()};
  size_t c = 0;
  while (uint8_t(counts[c] & usable[c]) != most) ++c;
  return {most, uint16_t(c)};
}

// For each of `masks`, the top of the counts over about maxPoints of the
// points of the level beneath `up` through that mask: the known points of
// `up` in the mask's bitmap `known(m)`, each worked out by `point(m, i,
// ...)` only when counted. Point by point, every mask that counts the
// point in turn: the candidates' values at a point are read once and then
// stay in the nearest cache, and the masks' counters fit the next one.
template <class Known, class Point>
std::vector<std::pair<uint32_t, uint16_t>> BestBeneathEach(const PreparedAssets& a, const Level& up,
                                                           const std::vector<uint8_t>& masks,
                                                           size_t maxPoints, Known known,
                                                           Point point) {
  static_assert(kMaskCount <= 256, "masks are listed by byte-sized index");
  const size_t n = a.samples, words = a.sampleWords, count = masks.size();
  // The masks that count each point, listed point by point (by[i] up to
  // by[i + 1] in which).
  std::vector<uint32_t> by(n + 1, 0);
  std::vector<uint8_t> which;
  {
    std::vector<std::vector<uint32_t>> chosen(count);
    for (size_t k = 0; k < count; ++k) {
      const uint64_t* bits = known(masks[k]);
      const uint32_t found = CountAnd(bits, up.knownBits.data(), words);
      const size_t step = SpreadStep(found, maxPoints);
      size_t skip = 0;  // before the next point counted
      for (size_t w = 0; w < words; ++w)
        for (uint64_t word = bits[w] & up.knownBits[w]; word; word &= word - 1) {
          if (skip-- > 0) continue;
          chosen[k].push_back(uint32_t(w * 64 + size_t(std::countr_zero(word))));
          skip = step - 1;
        }
      for (uint32_t i : chosen[k]) ++by[i + 1];
    }
    for (size_t i = 0; i < n; ++i) by[i + 1] += by[i];
    which.resize(by[n]);
    std::vector<uint32_t> at(by.begin(), by.end() - 1);
    for (size_t k = 0; k < count; ++k)
      for (uint32_t i : chosen[k]) which[at[i]++] = uint8_t(k);
  }
  // Byte counters; a mask's are added into its wide ones before they can
  // overflow (each point adds at most 1).
  std::vector<uint8_t> hits(count * kCandidateCount, 0);
  std::vector<unsigned> pending(count, 0);
  std::vector<std::vector<uint16_t>> wide(count);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* row = a.byPoint.data() + i * kCandidateCount;
    for (uint32_t j = by[i]; j < by[i + 1]; ++j) {
      const size_t k = which[j];
      uint8_t colour[3], tolerance[3];
      point(masks[k], i, colour, tolerance);
      uint8_t* h = hits.data() + k * kCandidateCount;
      MatchPoint(row, n * kCandidateCount, colour, tolerance, h);
      if (++pending[k] == 255) {
        wide[k].resize(kCandidateCount, 0);
        for (size_t c = 0; c < kCandidateCount; ++c) wide[k][c] = uint16_t(wide[k][c] + h[c]);
        std::fill(h, h + kCandidateCount, uint8_t{0});
        pending[k] = 0;
      }
    }
  }
  std::vector<std::pair<uint32_t, uint16_t>> out(count);
  for (size_t k = 0; k < count; ++k)
    out[k] = Top(a, hits.data() + k * kCandidateCount, wide[k].empty() ? nullptr : wide[k].data());
  return out;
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

std::vector<std::pair<uint32_t, uint16_t>> BestUndoneEach(const PreparedAssets& a, const Level& up,
                                                          const std::vector<uint8_t>& masks,
                                                          uint16_t candidate, size_t maxPoints) {
  const size_t n = a.samples;
  const uint8_t* l = a.sampledCandidates[candidate].data();
  return BestBeneathEach(
      a, up, masks, maxPoints, [&](uint8_t m) { return a.sampledMaskUndoable[m].data(); },
      [&](uint8_t m, size_t i, uint8_t* colour, uint8_t* tolerance) {
        UndoPoint(up, n, i, a.masksByPoint.data() + i * kMaskCount + m, n * kMaskCount, l, colour,
                  tolerance, 1);
      });
}

std::vector<std::pair<uint32_t, uint16_t>> BestImpliedEach(const PreparedAssets& a, const Level& up,
                                                           const std::vector<uint8_t>& below,
                                                           const std::vector<uint8_t>& masks,
                                                           size_t maxPoints) {
  const size_t n = a.samples;
  return BestBeneathEach(
      a, up, masks, maxPoints, [&](uint8_t m) { return a.sampledMaskStrong[m].data(); },
      [&](uint8_t m, size_t i, uint8_t* colour, uint8_t* tolerance) {
        ImpliedPoint(up, n, i, below.data(), a.masksByPoint.data() + i * kMaskCount + m,
                     n * kMaskCount, colour, tolerance, 1);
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
