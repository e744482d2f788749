#include "solver/peel_search.h"

#include <algorithm>

namespace tb::solver {
namespace {

// A node's cost in evaluations: roughly its work measured in composites.
constexpr uint64_t kNodeCost = 8;

struct Pair {
  int64_t key;
  uint8_t mask;
  uint16_t candidate;
};

struct Peeler {
  const PreparedAssets& a;
  const MatchMaps& maps;
  const PeelOptions& o;
  Budget& budget;
  std::vector<Breakdown>& out;
  uint32_t minSupport;

  // chain[i]: (mask, candidate) of the i-th layer from the top.
  void visit(const Bitmap& region, std::vector<Pair>& chain) {
    if (!budget.spend(kNodeCost)) return;
    const uint32_t regionCount = CountAnd(region.data(), region.data(), a.words);
    const size_t want = std::max<size_t>(o.shortlist, o.bases);
    const std::vector<uint16_t> best = BestMatching(a, maps, region, want);
    // Ends here: the region is the base.
    const auto sel = unsigned(chain.size());
    for (size_t i = 0; i < best.size() && i < o.bases; ++i) {
      Breakdown b;
      b.sel = sel;
      b.layers[0] = best[i];
      for (unsigned k = 0; k < sel; ++k) {
        const unsigned layer = sel - k;
        b.layers[layer] = chain[k].candidate;
        b.masks[layer - 1] = chain[k].mask;
      }
      out.push_back(b);
    }
    if (sel == 3 || regionCount < minSupport) return;
    // Another layer over the rest: the pairs that explain the most pixels
    // under the mask's full region with the fewest misses.
    std::vector<Pair> pairs;
    for (uint16_t c : best) {
      const uint64_t* bits = maps.bits(c);
      // A candidate that already explains nearly all of the region is a
      // base, not a layer over one.
      if (CountAnd(bits, region.data(), a.words) * 50 >= regionCount * 49) continue;
      for (uint8_t m : a.usableMasks) {
        const uint32_t support = CountAnd(a.maskFull[m].data(), region.data(), a.words);
        if (support < minSupport) continue;
        const uint32_t hit = CountAnd3(a.maskFull[m].data(), region.data(), bits, a.words);
        const int64_t key = int64_t(hit) - 4 * int64_t(support - hit);
        if (key > 0) pairs.push_back({key, m, c});
      }
    }
    const size_t keep = std::min<size_t>(o.beam, pairs.size());
    std::partial_sort(pairs.begin(), pairs.begin() + ptrdiff_t(keep), pairs.end(),
                      [](const Pair& x, const Pair& y) {
                        if (x.key != y.key) return x.key > y.key;
                        if (x.mask != y.mask) return x.mask < y.mask;
                        return x.candidate < y.candidate;
                      });
    Bitmap below(a.words);
    for (size_t i = 0; i < keep; ++i) {
      const Bitmap& zero = a.maskZero[pairs[i].mask];
      for (size_t w = 0; w < a.words; ++w) below[w] = region[w] & zero[w];
      chain.push_back(pairs[i]);
      visit(below, chain);
      chain.pop_back();
      if (budget.over()) return;
    }
  }
};

}  // namespace

std::vector<uint16_t> BestMatching(const PreparedAssets& a, const MatchMaps& maps,
                                   const Bitmap& region, size_t count) {
  std::vector<std::pair<uint32_t, uint16_t>> scored;
  scored.reserve(a.usableCandidates.size());
  for (uint16_t c : a.usableCandidates)
    scored.push_back({CountAnd(maps.bits(c), region.data(), a.words), c});
  const size_t keep = std::min(count, scored.size());
  std::partial_sort(scored.begin(), scored.begin() + ptrdiff_t(keep), scored.end(),
                    [](const auto& x, const auto& y) {
                      return x.first != y.first ? x.first > y.first : x.second < y.second;
                    });
  std::vector<uint16_t> best(keep);
  for (size_t i = 0; i < keep; ++i) best[i] = scored[i].second;
  return best;
}

void PeelSearch(const PreparedAssets& assets, const MatchMaps& maps, const PeelOptions& options,
                Budget& budget, std::vector<Breakdown>& out) {
  if (assets.usableCandidates.empty()) return;
  Bitmap all(assets.words, 0);
  for (size_t p = 0; p < assets.pixels; ++p) all[p / 64] |= uint64_t{1} << (p % 64);
  const auto minSupport = std::max<uint32_t>(4, uint32_t(assets.pixels / 256));
  Peeler peeler{assets, maps, options, budget, out, minSupport};
  std::vector<Pair> chain;
  peeler.visit(all, chain);
}

}  // namespace tb::solver
