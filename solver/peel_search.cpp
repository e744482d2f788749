#include "solver/peel_search.h"

#include <algorithm>

#include "solver/unblend.h"

namespace tb::solver {
namespace {

// A node's cost in evaluations: matching every candidate on the coarse grid
// is about as much work as a few composites of the whole tile.
constexpr uint64_t kNodeCost = 8;

struct Pair {
  int64_t key;
  uint8_t mask;
  uint16_t candidate;
};

struct Peeler {
  const PreparedAssets& a;
  const PeelOptions& o;
  Budget& budget;
  const ProposalSink& sink;
  uint32_t minSupport;
  bool stopped = false;

  // chain[i]: (mask, candidate) of the i-th layer from the top. Beneath a
  // layer, `up` is the level it was undone from, with its counts, through
  // the last link's mask.
  void visit(const Level& level, std::vector<Pair>& chain, const Level* up = nullptr,
             const std::vector<uint16_t>* upCounts = nullptr) {
    if (stopped || !budget.spend(kNodeCost)) {
      stopped = true;
      return;
    }
    const size_t words = a.sampleWords;
    const uint32_t known = Count(level.knownBits);
    const std::vector<uint16_t> counts =
        up ? CountMatchesBeneath(a, *up, *upCounts, level, chain.back().mask)
           : CountMatches(a, level, nullptr);
    const auto counted = MostMatching(a, counts, std::max(o.shortlist, o.bases));

    // Ends here: what is left is the base.
    const auto sel = unsigned(chain.size());
    for (size_t i = 0; i < counted.size() && i < o.bases; ++i) {
      Breakdown b;
      b.sel = sel;
      b.layers[0] = counted[i].second;
      for (unsigned k = 0; k < sel; ++k) {
        const unsigned layer = sel - k;
        b.layers[layer] = chain[k].candidate;
        b.masks[layer - 1] = chain[k].mask;
      }
      if (!sink(b)) {
        stopped = true;
        return;
      }
    }
    if (sel == 3 || known < minSupport) return;

    // Another layer over the rest: the pairs that explain the most known
    // points under the mask's full region with the fewest misses.
    // A mask's support, its known points where it is 255, is the same for
    // every candidate.
    std::vector<uint32_t> support(kMaskCount, 0);
    for (uint8_t m : a.usableMasks)
      support[m] = CountAnd(a.sampledMaskFull[m].data(), level.knownBits.data(), words);
    std::vector<Pair> pairs;
    for (const auto& [count, c] : counted) {
      const Bitmap bits = MatchBits(a, level, c);
      const uint64_t* b = bits.data();
      for (uint8_t m : a.usableMasks) {
        if (support[m] < minSupport) continue;
        const uint32_t hit = CountAnd(a.sampledMaskFull[m].data(), b, words);
        const int64_t key = int64_t(hit) - 4 * int64_t(support[m] - hit);
        if (key > 0) pairs.push_back({key, m, c});
      }
    }
    // The best mask of each candidate, then the best candidates: a layer
    // that is not the top one often fits several masks well, and would
    // otherwise fill the beam on its own.
    std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
      if (x.key != y.key) return x.key > y.key;
      if (x.mask != y.mask) return x.mask < y.mask;
      return x.candidate < y.candidate;
    });
    std::vector<Pair> chosen;
    for (const Pair& p : pairs) {
      if (chosen.size() >= o.beam) break;
      if (std::none_of(chosen.begin(), chosen.end(),
                       [&](const Pair& q) { return q.candidate == p.candidate; }))
        chosen.push_back(p);
    }
    const size_t keep = chosen.size();
    pairs = std::move(chosen);
    for (size_t i = 0; i < keep && !stopped; ++i) {
      const Level beneath = Undo(a, level, pairs[i].mask, pairs[i].candidate);
      chain.push_back(pairs[i]);
      visit(beneath, chain, &level, &counts);
      chain.pop_back();
    }
  }
};

}  // namespace

void PeelSearch(const PreparedAssets& a, const std::vector<uint8_t>& sampledTarget,
                const PeelOptions& o, Budget& budget, const ProposalSink& sink) {
  if (a.usableCandidates.empty() || a.samples == 0) return;
  const auto minSupport = std::max<uint32_t>(4, uint32_t(a.samples / 128));
  Peeler peeler{a, o, budget, sink, minSupport};
  std::vector<Pair> chain;
  peeler.visit(TopLevel(a, sampledTarget, o.tolerance), chain);
}

}  // namespace tb::solver
