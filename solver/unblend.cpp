#include "solver/unblend.h"

#include <algorithm>

namespace tb::solver {
namespace {

// Beyond this mask value the estimate of what lies beneath is too coarse
// to help (the tolerance would grow more than fourfold).
constexpr int kMaxUndoneMask = 191;

}  // namespace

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

Level Undo(const PreparedAssets& a, const Level& up, uint8_t mask, uint16_t candidate) {
  const size_t n = a.samples;
  Level d;
  d.colour.resize(3 * n);
  d.tolerance.resize(3 * n);
  d.known.assign(n, 0);
  d.knownBits.assign(a.sampleWords, 0);
  const uint8_t* m = a.sampledMasks[mask].data();
  const uint8_t* l = a.sampledCandidates[candidate].data();
  for (size_t i = 0; i < n; ++i) {
    if (!up.known[i]) continue;
    bool ok = true;
    for (size_t ch = 0; ch < 3 && ok; ++ch) {
      const size_t j = ch * n + i;
      const int mv = m[j];
      if (mv == 0) {
        d.colour[j] = up.colour[j];
        d.tolerance[j] = up.tolerance[j];
      } else if (mv <= kMaxUndoneMask) {
        // T = D + trunc((L - D) M / 255) +- tol gives D within
        // (tol + 1) * 255 / (255 - M) of (255 T - M L) / (255 - M).
        const int den = 255 - mv;
        const int num = int(up.colour[j]) * 255 - int(l[j]) * mv;
        const int v = (num >= 0 ? num + den / 2 : num - den / 2) / den;
        d.colour[j] = uint8_t(std::clamp(v, 0, 255));
        const int tol = ((int(up.tolerance[j]) + 1) * 255 + den - 1) / den;
        d.tolerance[j] = uint8_t(std::min(tol, 255));
      } else {
        ok = false;
      }
    }
    if (ok) {
      d.known[i] = 1;
      d.knownBits[i / 64] |= uint64_t{1} << (i % 64);
    }
  }
  return d;
}

Level Implied(const PreparedAssets& a, const Level& up, const std::vector<uint8_t>& below,
              uint8_t mask) {
  constexpr int kMinMask = 64;
  const size_t n = a.samples;
  Level d;
  d.colour.resize(3 * n);
  d.tolerance.resize(3 * n);
  d.known.assign(n, 0);
  d.knownBits.assign(a.sampleWords, 0);
  const uint8_t* m = a.sampledMasks[mask].data();
  for (size_t i = 0; i < n; ++i) {
    if (!up.known[i]) continue;
    bool ok = true;
    for (size_t ch = 0; ch < 3 && ok; ++ch) {
      const size_t j = ch * n + i;
      const int mv = m[j];
      if (mv < kMinMask) {
        ok = false;
        break;
      }
      // T = D + trunc((L - D) M / 255) +- tol gives L within
      // (tol + 1) * 255 / M of D + (T - D) 255 / M.
      const int num = (int(up.colour[j]) - int(below[j])) * 255;
      const int q = (num >= 0 ? num + mv / 2 : num - mv / 2) / mv;
      d.colour[j] = uint8_t(std::clamp(int(below[j]) + q, 0, 255));
      const int tol = ((int(up.tolerance[j]) + 1) * 255 + mv - 1) / mv;
      d.tolerance[j] = uint8_t(std::min(tol, 255));
    }
    if (ok) {
      d.known[i] = 1;
      d.knownBits[i / 64] |= uint64_t{1} << (i % 64);
    }
  }
  return d;
}

std::vector<uint64_t> MatchAll(const PreparedAssets& a, const Level& level) {
  const size_t n = a.samples, words = a.sampleWords;
  std::vector<uint64_t> bits(size_t{kCandidateCount} * words, 0);
  std::vector<uint8_t> ok(n);
  const uint8_t *ur = level.colour.data(), *ug = ur + n, *ub = ug + n;
  const uint8_t *tr = level.tolerance.data(), *tg = tr + n, *tb = tg + n;
  const uint8_t* known = level.known.data();
  // Levels deep in a stack are known on few points: only those are read.
  std::vector<uint32_t> points;
  for (size_t i = 0; i < n; ++i)
    if (known[i]) points.push_back(uint32_t(i));
  if (points.empty()) return bits;
  if (points.size() * 8 < n) {
    for (uint16_t c : a.usableCandidates) {
      const uint8_t* cr = a.sampledCandidates[c].data();
      const uint8_t *cg = cr + n, *cb = cg + n;
      uint64_t* out = bits.data() + size_t{c} * words;
      for (uint32_t i : points) {
        const int dr = cr[i] > ur[i] ? cr[i] - ur[i] : ur[i] - cr[i];
        const int dg = cg[i] > ug[i] ? cg[i] - ug[i] : ug[i] - cg[i];
        const int db = cb[i] > ub[i] ? cb[i] - ub[i] : ub[i] - cb[i];
        if ((dr <= tr[i]) & (dg <= tg[i]) & (db <= tb[i])) out[i / 64] |= uint64_t{1} << (i % 64);
      }
    }
    return bits;
  }
  for (uint16_t c : a.usableCandidates) {
    const uint8_t* cr = a.sampledCandidates[c].data();
    const uint8_t *cg = cr + n, *cb = cg + n;
    for (size_t i = 0; i < n; ++i) {
      const int dr = cr[i] > ur[i] ? cr[i] - ur[i] : ur[i] - cr[i];
      const int dg = cg[i] > ug[i] ? cg[i] - ug[i] : ug[i] - cg[i];
      const int db = cb[i] > ub[i] ? cb[i] - ub[i] : ub[i] - cb[i];
      ok[i] = uint8_t(known[i] & (dr <= tr[i]) & (dg <= tg[i]) & (db <= tb[i]));
    }
    PackBits(ok.data(), n, bits.data() + size_t{c} * words, words);
  }
  return bits;
}

std::vector<std::pair<uint32_t, uint16_t>> MostMatching(const PreparedAssets& a,
                                                        const std::vector<uint64_t>& bits,
                                                        const uint64_t* region, size_t count) {
  const size_t words = a.sampleWords;
  std::vector<std::pair<uint32_t, uint16_t>> counted;
  counted.reserve(a.usableCandidates.size());
  for (uint16_t c : a.usableCandidates) {
    const uint64_t* b = bits.data() + size_t{c} * words;
    counted.push_back({CountAnd(b, region ? region : b, words), c});
  }
  const size_t keep = std::min(count, counted.size());
  std::partial_sort(counted.begin(), counted.begin() + ptrdiff_t(keep), counted.end(),
                    [](const auto& x, const auto& y) {
                      return x.first != y.first ? x.first > y.first : x.second < y.second;
                    });
  counted.resize(keep);
  return counted;
}

}  // namespace tb::solver
