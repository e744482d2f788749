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
  for (size_t c = 0; c < kCandidateLanes; ++c)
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
    MatchPoint(a_.byPoint.data() + i * kCandidateLanes, a_.samples * kCandidateLanes, colour,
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
  uint8_t hits_[kCandidateLanes] = {};  // the padding's are never read
  unsigned pending_ = 0;
};

// Every `step`-th of the points, so that about maxPoints are left.
size_t SpreadStep(size_t points, size_t maxPoints) {
  return maxPoints == 0 ? 1 : std::max<size_t>(1, (points + maxPoints - 1) / maxPoints);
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

std::vector<uint16_t> CountMatchesBeneath(const PreparedAssets& a, const Level& up,
                                          const std::vector<uint16_t>& upCounts,
                                          const Level& beneath, uint8_t mask) {
  const size_t n = a.samples;
  const uint8_t* m = a.sampledMasks[mask].data();
  std::vector<uint32_t> changed;
  size_t knownBeneath = 0, changedBeneath = 0;
  for (size_t i = 0; i < n; ++i) {
    knownBeneath += beneath.known[i];
    if (!up.known[i] || (m[i] | m[n + i] | m[2 * n + i]) == 0) continue;
    changed.push_back(uint32_t(i));
    changedBeneath += beneath.known[i];
  }
  if (changed.size() + changedBeneath >= knownBeneath) return CountMatches(a, beneath, nullptr);
  // What the changed points add beneath, less what they gave above.
  MatchCounter added(a), taken(a);
  for (uint32_t i : changed) {
    const uint8_t upColour[3] = {up.colour[i], up.colour[n + i], up.colour[2 * n + i]};
    const uint8_t upTolerance[3] = {up.tolerance[i], up.tolerance[n + i], up.tolerance[2 * n + i]};
    taken.add(i, upColour, upTolerance);
    if (!beneath.known[i]) continue;
    const uint8_t colour[3] = {beneath.colour[i], beneath.colour[n + i], beneath.colour[2 * n + i]};
    const uint8_t tolerance[3] = {beneath.tolerance[i], beneath.tolerance[n + i],
                                  beneath.tolerance[2 * n + i]};
    added.add(i, colour, tolerance);
  }
  std::vector<uint16_t> counts = upCounts;
  const std::vector<uint16_t>& plus = added.counts();
  const std::vector<uint16_t>& minus = taken.counts();
  for (size_t c = 0; c < kCandidateCount; ++c) counts[c] = uint16_t(counts[c] + plus[c] - minus[c]);
  return counts;
}

Bitmap MatchBits(const PreparedAssets& a, const Level& level, uint16_t candidate) {
  const size_t n = a.samples;
  Bitmap bits(a.sampleWords, 0);
  const uint8_t* cr = a.sampledCandidates[candidate].data();
  if (!cr) return bits;
  const uint8_t *cg = cr + n, *cb = cg + n;
  const uint8_t *ur = level.colour.data(), *ug = ur + n, *ub = ug + n;
  const uint8_t *tr = level.tolerance.data(), *tg = tr + n, *tb = tg + n;
  const uint8_t* known = level.known.data();
  // 64 points a word: each point's 0 or 1 in a byte first (a straight byte
  // loop), then packed into the word.
  for (size_t w = 0; w * 64 < n; ++w) {
    const size_t from = w * 64, count = std::min<size_t>(64, n - from);
    uint8_t ok[64];
    for (size_t k = 0; k < count; ++k) {
      const size_t i = from + k;
      ok[k] = uint8_t(known[i] & (AbsDiff(cr[i], ur[i]) <= tr[i]) &
                      (AbsDiff(cg[i], ug[i]) <= tg[i]) & (AbsDiff(cb[i], ub[i]) <= tb[i]));
    }
    PackBits(ok, count, &bits[w], 1);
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
  // A total order (no two candidates tie): the first `keep` are the same
  // however they are found; picking them first and sorting only them is
  // cheaper than sorting as they are picked.
  const auto before = [](const auto& x, const auto& y) {
    return x.first != y.first ? x.first > y.first : x.second < y.second;
  };
  const auto end = counted.begin() + ptrdiff_t(keep);
  if (keep < counted.size()) std::nth_element(counted.begin(), end, counted.end(), before);
  std::sort(counted.begin(), end, before);
  counted.resize(keep);
  return counted;
}

}  // namespace tb::solver
