#include "solver/solver.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <unordered_set>
#include <vector>

#include "solver/breakdown.h"
#include "solver/budget.h"
#include "solver/fast_evaluator.h"
#include "solver/insert_layer.h"
#include "solver/layer_fit.h"
#include "solver/peel_search.h"
#include "solver/prepared_assets.h"
#include "solver/rearrangements.h"
#include "solver/refine.h"
#include "solver/search_plan.h"

namespace tb::solver {
namespace {

// The work of each step that puts layers back, in multiples of the plan's
// budget: spent only on tiles the first passes leave inexact; a quarter of
// the plan for a tile whose error is already spread like noise (Settled).
constexpr uint64_t kDeepenShare = 3;
constexpr uint64_t kSettledShareDivisor = 4;

// With the masks given: rounds of fitting each layer's candidate, and the
// cost of one fit.
constexpr int kFitRounds = 3;
constexpr uint64_t kLayerFitCost = 16;
// With the masks given: the upper layer's candidates tried per pair of
// neighbouring layers, the lower one fitted to each.
constexpr size_t kPairFits = 12;

// Rearranging the best stack goes on while it finds better, up to this
// many times.
constexpr int kRearrangeRounds = 3;

// A layer sunk to the base is refined when its fast score is within
// 1/kSunkMargin of the stack's it came from.
constexpr uint64_t kSunkMargin = 16;

// A block stands out when its error exceeds the median block's by this
// ratio (8/5).
constexpr uint64_t kStandOutNum = 8, kStandOutDen = 5;

// Near ties of the best stack: every candidate and mask of each layer whose
// fast score is below the stack's or within 1/kNearTieMargin above it, up
// to kNearTies of each, on a share of 1/kNearTieShareDivisor of the plan
// (trying every candidate of every layer costs about a quarter of it).
constexpr uint64_t kNearTieMargin = 256;
constexpr size_t kNearTies = 6;
constexpr uint64_t kNearTieShareDivisor = 2;

// The effort, as a multiple of the caller's, of the second search of a tile
// the first left nearly exact.
constexpr uint32_t kNearlyExactEffort = 4;

// A breakdown still off by less than 1/kFewPixelsDivisor of a unit per
// pixel after that gets a search with its masks kept.
constexpr uint32_t kFewPixelsDivisor = 16;

struct Scored {
  Breakdown b;
  FastScore fast = 0;
};

bool Usable(const Breakdown& b, const PreparedAssets& a) {
  for (unsigned layer = 0; layer <= b.sel; ++layer)
    if (b.layers[layer] >= kCandidateCount || a.candidates[b.layers[layer]].empty()) return false;
  for (unsigned k = 0; k < b.sel; ++k)
    if (b.masks[k] >= kMaskCount || a.masks[b.masks[k]].empty()) return false;
  return true;
}

SolveConstraints WithoutCount(SolveConstraints c) {
  c.layerCount.reset();
  return c;
}

void SortPool(std::vector<Scored>& pool) {
  std::stable_sort(pool.begin(), pool.end(), [](const Scored& x, const Scored& y) {
    if (x.fast != y.fast) return x.fast < y.fast;
    return x.b.sel < y.b.sel;  // fewer layers first on a tie
  });
}

class Search {
 public:
  Search(const NearestTable& nearest, const AssetViews& assets, ImageView target, uint32_t tile,
         const PreparedAssets& prepared, const SolveOptions& options)
      : nearest_(nearest),
        assets_(assets),
        target_(target),
        tile_(tile),
        a_(prepared),
        plan_(PlanFor(options.effort)),
        sampled_(SamplePlanar(ToPlanar(target), prepared.side, prepared.stride)),
        blocked_(ToBlocks(target, prepared.blocks)),
        ranks_(nearest, tile),
        eval_(prepared, blocked_),
        budget_(plan_.evaluations, options.cancel, &evaluations_),
        cancel_(options.cancel),
        rng_(options.seed ^ (uint64_t(tile) * 0x9E3779B97F4A7C15ull)),
        fit_(prepared, sampled_),
        kept_(options.constraints),
        keptOnTheWay_(WithoutCount(options.constraints)),
        layerCount_(options.constraints.layerCount.value_or(0)),
        masksKept_(std::any_of(options.constraints.masks.begin(), options.constraints.masks.end(),
                               [](const auto& m) { return m.has_value(); })) {
    for (unsigned q = 0; q < kSlotCount; ++q) lists_[q] = nearest.list(tile, q);
  }

  // With `sweep`, a start off on a few pixels first gets every candidate
  // tried through every mask at every depth (SweepLayer).
  void run(const TileRecord& start, bool sweep = false) {
    explore(start, sweep);
    // Whatever ended the search (the budget, a cancel, a settled stack),
    // the best few it holds are scored exactly.
    checkFinalists();
    checkNearTies();
  }

  bool found() const { return best_.has_value(); }
  const TileRecord& best() const { return *best_; }
  // Every evaluation made: the plan's budget, the steps' own budgets and
  // the evaluations outside any budget.
  uint64_t evaluations() const { return evaluations_; }
  bool cancelled() const { return budget_.cancelled(); }

 private:
  void explore(const TileRecord& start, bool sweep) {
    const Breakdown from = FromRecord(nearest_, tile_, start);
    if (Usable(from, a_)) add(from);
    if (sweep && keep(from) && sweepFrom(*keep(from)) == 0) return;
    if (masksKept_ && keep(from) && fitEachLayer(*keep(from)) == 0) return;
    for (uint8_t tolerance : plan_.tolerances) {
      if (budget_.over()) break;
      PeelOptions peel = plan_.peel;
      peel.tolerance = tolerance;
      bool exact = false;
      PeelSearch(a_, sampled_, peel, budget_, [&](const Breakdown& b) {
        // A base under a layer is, up to rounding, the layer under the base
        // through the inverse mask; the peeling sees the larger of the two
        // first, which need not be the one the tile was made of.
        for (const Breakdown& v : {b, SwappedBase(b)}) {
          const Scored* s = add(v);
          // A fast score of 0 is a composite equal to the target.
          exact = s && s->fast == 0 && check(s->b) == 0;
          if (exact || b.sel == 0) break;
        }
        return !exact;
      });
      if (exact) return;
      SortPool(pool_);
      if (checkFinalists() == 0) return;
      // Improve the most promising few.
      RefineOptions refine = plan_.refine;
      refine.tolerance = tolerance;
      for (size_t i : promising()) {
        if (budget_.over()) break;
        improve(pool_[i].b, pool_[i].fast, refine, kept_, budget_);
        // The refined stack with its two lowest layers swapped, refined too.
        if (pool_[i].b.sel == 0) continue;
        const auto swappedBase = keep(SwappedBase(pool_[i].b));
        if (!swappedBase) continue;
        Scored swapped{*swappedBase, 0};
        budget_.spend(1);
        swapped.fast = eval_.score(swapped.b);
        improve(swapped.b, swapped.fast, refine, kept_, budget_);
        if (swapped.fast < pool_[i].fast) pool_[i] = swapped;
      }
      SortPool(pool_);
      if (checkFinalists() == 0) return;
    }
    if (pool_.empty()) return;
    if (rearrangeWhileBetter() == 0) return;
    // A stack whose error is spread evenly over the tile, as noise spreads
    // it, has every layer that shows clearly; what can be missing is a
    // layer that shows faintly, and the deeper search looks for it with a
    // smaller share.
    if (deepen(Settled(pool_.front().b)) == 0 || rearrangeWhileBetter() == 0) return;
    // What budget is left goes to restarts: the best breakdown with the
    // layer count or one mask changed at random, then improved again.
    RefineOptions refine = plan_.refine;
    refine.tolerance = plan_.tolerances.back();
    while (!budget_.over()) {
      Scored next = pool_.front();
      budget_.spend(1);
      Perturb(next.b);
      const auto kept = keep(next.b);
      if (!kept) continue;
      next.b = *kept;
      next.fast = eval_.score(next.b);
      improve(next.b, next.fast, refine, kept_, budget_);
      if (next.fast < pool_.front().fast) {
        pool_.insert(pool_.begin(), next);
        if (checkFinalists() == 0) return;
      }
    }
  }

  // The pool's first few, and the best of each layer count: a deeper stack
  // whose lowest layer shows on few pixels often starts behind a shallower
  // one and overtakes it once that layer is found. Pool sorted.
  std::vector<size_t> promising() const {
    std::vector<size_t> out;
    for (size_t i = 0; i < std::min<size_t>(plan_.refined, pool_.size()); ++i) out.push_back(i);
    for (unsigned sel = 0; sel < 4; ++sel) {
      auto it =
          std::find_if(pool_.begin(), pool_.end(), [&](const Scored& s) { return s.b.sel == sel; });
      const auto i = size_t(it - pool_.begin());
      if (it != pool_.end() && std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
    }
    return out;
  }

  // Layers the peeling and the refining lose sight of: a lowest layer, or a
  // middle one, that shows on few points. Each step puts one layer in at
  // every depth of a stack and refines what comes out:
  //  - into the best three-layer stack;
  //  - into the best stack when it has fewer, and again into the best of
  //    what that gives, up to four layers, so several lost layers come
  //    back;
  //  - into the best four-layer stack with each of its layers taken out, so
  //    a layer found in the wrong place or through the wrong mask moves.
  // Returns the best exact score.
  uint32_t deepen(bool settled) {
    RefineOptions refine = plan_.refine;
    refine.tolerance = plan_.tolerances.back();
    // Each step has a share of its own, so a costly one leaves the others
    // theirs.
    const uint64_t each =
        settled ? plan_.evaluations / kSettledShareDivisor : kDeepenShare * plan_.evaluations;
    const auto share = [&] { return Budget(each, cancel_, &evaluations_); };
    const auto bestWith = [&](unsigned sel) -> std::optional<Breakdown> {
      auto it =
          std::find_if(pool_.begin(), pool_.end(), [&](const Scored& s) { return s.b.sel == sel; });
      if (it == pool_.end()) return std::nullopt;
      return it->b;
    };
    if (kept_.layerCountKept()) {
      // The count cannot change: each layer of the best stack is taken out
      // and put back wherever it fits best.
      const Breakdown best = pool_.front().b;
      for (unsigned layer = 0; best.sel > 0 && layer <= best.sel; ++layer) {
        Budget moved = share();
        if (insertInto(WithoutLayer(best, layer), refine, moved) == 0) return 0;
      }
      return best_ ? best_->score : EmptyScore;
    }
    if (const auto three = bestWith(2)) {
      Budget extra = share();
      if (insertInto(*three, refine, extra) == 0) return 0;
    }
    Budget extra = share();
    for (Breakdown from = pool_.front().b; from.sel < 3 && !extra.over();) {
      const auto deeper = bestInserted(from, refine, extra);
      if (!deeper || exact()) break;
      from = *deeper;
    }
    if (exact()) return 0;
    if (const auto four = bestWith(3)) {
      for (unsigned layer = 0; layer <= four->sel; ++layer) {
        Budget moved = share();
        if (insertInto(WithoutLayer(*four, layer), refine, moved) == 0) return 0;
      }
    }
    return best_ ? best_->score : EmptyScore;
  }

  // rearrange() again as long as it finds a better stack (a better stack
  // has other arrangements of its own). Returns the best exact score.
  uint32_t rearrangeWhileBetter() {
    uint32_t score = best_ ? best_->score : EmptyScore;
    for (int round = 0; round < kRearrangeRounds; ++round) {
      const uint32_t before = score;
      score = rearrange();
      if (score == 0 || score >= before) break;
    }
    return score;
  }

  // The best breakdown found so far in other arrangements, each scored
  // exactly as it is and then refined: its two lowest layers swapped
  // through the inverse mask (the same image up to rounding, which only
  // the exact score tells apart), two layers above the base swapped with
  // their masks, and each layer left out (a stack that found a layer twice
  // over). Then each layer above depth 1 sunk to the base (SunkToBase),
  // refined only when its fast score is within 1/kSunkMargin of the
  // stack's: the same image up to rounding is worth refining, another one
  // is not. Returns the best exact score.
  uint32_t rearrange() {
    if (!best_) return EmptyScore;
    const Breakdown b = FromRecord(nearest_, tile_, *best_);
    if (!Usable(b, a_)) return best_->score;
    std::vector<Breakdown> variants;
    if (b.sel > 0) variants.push_back(SwappedBase(b));
    for (unsigned k = 1; k < b.sel; ++k) {
      Breakdown v = b;
      std::swap(v.layers[k], v.layers[k + 1]);
      std::swap(v.masks[k - 1], v.masks[k]);
      variants.push_back(v);
    }
    for (unsigned k = 0; b.sel > 0 && k <= b.sel; ++k) variants.push_back(WithoutLayer(b, k));
    const size_t alwaysRefined = variants.size();
    for (unsigned k = 2; k <= b.sel; ++k) variants.push_back(SunkToBase(b, k));
    RefineOptions refine = plan_.refine;
    refine.tolerance = plan_.tolerances.back();
    const FastScore fast = eval_.score(b);
    ++evaluations_;
    for (size_t i = 0; i < variants.size(); ++i) {
      const auto v = keep(variants[i]);
      if (!v || *v == b) continue;
      if (check(*v) == 0) return 0;
      Scored next{*v, eval_.score(*v)};
      if (i >= alwaysRefined && next.fast > fast + fast / kSunkMargin) {
        ++evaluations_;  // charged to its share below when refined
        continue;
      }
      Budget extra(plan_.evaluations / 2, cancel_, &evaluations_);
      extra.spend(1);
      improve(next.b, next.fast, refine, kept_, extra);
      if (next.fast < pool_.front().fast) pool_.insert(pool_.begin(), next);
      if (check(next.b) == 0) return 0;
    }
    return best_->score;
  }

  // The best stack SweepLayer finds from b at each depth, refined and
  // checked: a new base first (the layer most often lost), then from the
  // top down. Returns the best exact score.
  uint32_t sweepFrom(const Breakdown& b) {
    RefineOptions refine = plan_.refine;
    refine.tolerance = plan_.tolerances.back();
    std::vector<unsigned> depths{0};
    for (unsigned d = b.sel + 1; d >= 1; --d) depths.push_back(d);
    for (unsigned depth : depths) {
      auto next = SweepLayer(b, depth, a_, eval_, cancel_, &evaluations_);
      if (!next) continue;
      const auto kept = keep(next->b);
      if (!kept) continue;
      if (*kept != next->b) {
        next->fast = eval_.score(*kept);
        ++evaluations_;
      }
      next->b = *kept;
      Budget extra(plan_.evaluations / 2, cancel_, &evaluations_);
      improve(next->b, next->fast, refine, kept_, extra);
      if (pool_.empty() || next->fast < pool_.front().fast)
        pool_.insert(pool_.begin(), {next->b, next->fast});
      if (check(next->b) == 0) return 0;
    }
    return best_ ? best_->score : EmptyScore;
  }

  bool exact() const { return best_ && best_->score == 0; }

  // The fast score follows the exact one closely but not exactly, and near
  // twins (two grasses, two sands) differ by less than that on a noisy or
  // paletted tile: which of two near twins is lower may differ between
  // the two. So the best stack's near ties, each layer's candidates and
  // masks whose fast score is within a small margin of the stack's, are
  // scored exactly. Returns the best exact score.
  uint32_t checkNearTies() {
    if (!best_ || best_->score == 0 || budget_.cancelled())
      return best_ ? best_->score : EmptyScore;
    const Breakdown b = FromRecord(nearest_, tile_, *best_);
    if (!Usable(b, a_)) return best_->score;
    Budget share(plan_.evaluations / kNearTieShareDivisor, cancel_, &evaluations_);
    const FastScore base = eval_.score(b);
    ++evaluations_;
    const FastScore limit = base + base / kNearTieMargin + 1;
    std::vector<std::pair<FastScore, Breakdown>> near;
    const auto checkNearest = [&] {
      std::stable_sort(near.begin(), near.end(),
                       [](const auto& x, const auto& y) { return x.first < y.first; });
      if (near.size() > kNearTies) near.resize(kNearTies);
      for (const auto& [fast, v] : near) {
        if (!share.spend(2)) return false;
        if (const auto kept = keep(v); kept && check(*kept) == 0) return false;
      }
      near.clear();
      return true;
    };
    for (unsigned layer = 0; layer <= b.sel; ++layer) {
      if (!kept_.candidateKept(b, layer)) {
        eval_.focus(b, layer);
        ++evaluations_;
        size_t tried = 0;
        const std::vector<uint16_t>& all = a_.usableCandidates;
        for (size_t k = 0; k < all.size(); ++k) {
          const uint16_t c = all[k];
          if (k + 1 < all.size()) eval_.prefetchCandidate(all[k + 1]);
          if (c == b.layers[layer]) continue;
          if (tried++ % kTriesPerEvaluation == 0 && !share.spend(1)) return best_->score;
          if (const FastScore s = eval_.tryCandidate(c, limit); s < limit) {
            Breakdown v = b;
            v.layers[layer] = c;
            near.push_back({s, v});
          }
        }
        if (!checkNearest()) return best_->score;
      }
      if (layer == 0 || kept_.maskKept(layer)) continue;
      eval_.focus(b, layer);
      ++evaluations_;
      for (uint8_t m : a_.usableMasks) {
        if (m == b.masks[layer - 1]) continue;
        if (!share.spend(1)) return best_->score;
        if (const FastScore s = eval_.tryMask(m, limit); s < limit) {
          Breakdown v = b;
          v.masks[layer - 1] = m;
          near.push_back({s, v});
        }
      }
      if (!checkNearest()) return best_->score;
    }
    return best_->score;
  }

  // With the masks given, the candidates are what is left: from the top
  // layer down, each takes the candidate the least-squares fit ranks first
  // against the others, a few times over, then the stack is refined.
  // Returns the best exact score.
  uint32_t fitEachLayer(Breakdown b) {
    for (int round = 0; round < kFitRounds; ++round) {
      bool changed = false;
      for (unsigned layer = b.sel + 1; layer-- > 0;) {
        if (kept_.candidateKept(b, layer) || !budget_.spend(kLayerFitCost)) continue;
        const uint16_t top =
            TopByGain(fit_.replaceGains(b, layer), a_.usableCandidates, b.layers[layer]);
        changed = changed || top != b.layers[layer];
        b.layers[layer] = top;
      }
      if (!changed) break;
    }
    const Scored* s = add(b);
    if (!s) return best_ ? best_->score : EmptyScore;
    Scored next = *s;
    RefineOptions refine = plan_.refine;
    refine.tolerance = plan_.tolerances.back();
    improve(next.b, next.fast, refine, kept_, budget_);
    if (check(next.b) > 0 && fitPairs(next.b, next.fast))
      improve(next.b, next.fast, refine, kept_, budget_);
    if (next.fast < pool_.front().fast) pool_.insert(pool_.begin(), next);
    return check(next.b);
  }

  // Two neighbouring layers both wrong, which changing one at a time cannot
  // mend (the lowest layers of a deep stack show on few points, each
  // through the other): each of the upper layer's best few candidates by
  // the fit, with the lower layer fitted to it. True when b improved.
  bool fitPairs(Breakdown& b, FastScore& fast) {
    bool improved = false;
    for (unsigned upper = b.sel; upper >= 1; --upper) {
      const unsigned lower = upper - 1;
      if (kept_.candidateKept(b, upper) || kept_.candidateKept(b, lower) ||
          !budget_.spend(kLayerFitCost))
        continue;
      const Breakdown from = b;
      for (uint16_t c : BestByGain(fit_.replaceGains(b, upper), kPairFits)) {
        if (c == from.layers[upper] || !budget_.spend(kLayerFitCost + 1)) continue;
        Breakdown v = from;
        v.layers[upper] = c;
        v.layers[lower] =
            TopByGain(fit_.replaceGains(v, lower), a_.usableCandidates, v.layers[lower]);
        if (const FastScore s = eval_.score(v); s < fast) {
          b = v;
          fast = s;
          improved = true;
        }
      }
    }
    return improved;
  }

  // Refine with this search's images and lists. When masks are kept, the
  // candidates are what is left to find, and the least-squares fit's best
  // are tried too.
  void improve(Breakdown& b, FastScore& score, const RefineOptions& options, const KeptParts& rules,
               Budget& budget) {
    if (!masksKept_) {
      Refine(b, score, a_, sampled_, lists_, options, rules, eval_, budget, nullptr, &sweeps_);
      return;
    }
    // Every candidate of every layer is tried: a try costs little where a
    // layer shows on few blocks, which is where the fit sees least.
    RefineOptions every = options;
    every.fewPoints = UINT32_MAX;
    Refine(b, score, a_, sampled_, lists_, every, rules, eval_, budget, &fit_, &sweeps_);
  }

  // b's error is spread evenly: no block's distance exceeds the median
  // block's by more than kStandOutNum / kStandOutDen (a composite equal to
  // the target on most blocks is not settled, whatever the rest).
  bool Settled(const Breakdown& b) {
    eval_.score(b);
    ++evaluations_;
    std::vector<uint32_t> sums = eval_.blockSums();
    const auto middle = sums.begin() + std::ptrdiff_t(sums.size() / 2);
    std::nth_element(sums.begin(), middle, sums.end());
    const uint64_t median = *middle;
    const uint64_t most = *std::max_element(sums.begin(), sums.end());
    return median > 0 && most * kStandOutDen <= median * kStandOutNum;
  }

  // `from` with a layer put in at each depth, each refined and kept when it
  // beats the pool's best. Returns the best exact score.
  uint32_t insertInto(const Breakdown& from, const RefineOptions& refine, Budget& extra) {
    bestInserted(from, refine, extra);
    return best_ ? best_->score : EmptyScore;
  }

  // As insertInto; returns the stack it found with the lowest fast score.
  std::optional<Breakdown> bestInserted(const Breakdown& from, const RefineOptions& refine,
                                        Budget& extra) {
    std::optional<Scored> top;
    for (Inserted& next : InsertLayer(from, fit_, eval_, extra)) {
      // A stack with fewer layers than kept is a step on the way only: kept
      // as far as it can be, refined, never pooled or scored exactly.
      const bool onTheWay = kept_.layerCountKept() && next.b.sel + 1 != keptCount();
      const KeptParts& rules = onTheWay ? keptOnTheWay_ : kept_;
      const auto kept = rules.fit(next.b);
      if (!kept || !Usable(*kept, a_)) continue;
      if (*kept != next.b) {
        next.fast = eval_.score(*kept);
        ++evaluations_;
      }
      next.b = *kept;
      improve(next.b, next.fast, refine, rules, extra);
      if (!top || next.fast < top->fast) top = Scored{next.b, next.fast};
      if (onTheWay) continue;
      if (next.fast < pool_.front().fast) {
        pool_.insert(pool_.begin(), {next.b, next.fast});
        if (checkFinalists() == 0) break;
      } else if (check(next.b) == 0) {
        break;
      }
    }
    if (!top) return std::nullopt;
    return top->b;
  }

  // Adds a new breakdown to the pool with its fast score; null when the
  // pool has it already.
  const Scored* add(const Breakdown& proposed) {
    const auto b = keep(proposed);
    if (!b || std::any_of(pool_.begin(), pool_.end(), [&](const Scored& s) { return s.b == *b; }))
      return nullptr;
    budget_.spend(1);
    pool_.push_back({*b, eval_.score(*b)});
    return &pool_.back();
  }

  // b made to keep what the search must keep, when it can be and its
  // images are there.
  std::optional<Breakdown> keep(const Breakdown& b) const {
    auto kept = kept_.fit(b);
    if (!kept || !Usable(*kept, a_)) return std::nullopt;
    return kept;
  }

  // The layer count every result must have; 0 when any will do.
  unsigned keptCount() const { return layerCount_; }

  // The exact score of b; keeps the lowest record seen. Returns the best.
  uint32_t check(const Breakdown& b) {
    if (!kept_.allows(b)) return best_ ? best_->score : EmptyScore;
    const auto rec = ToRecord(b, ranks_);
    if (!rec) return best_ ? best_->score : EmptyScore;
    budget_.spend(2);
    // A stack scored before cannot beat the best, which is at most its score.
    if (!checked_.insert(b).second) return best_->score;
    const uint32_t s = ExactScore(nearest_, assets_, target_, tile_, *rec);
    if (!best_ || s < best_->score) {
      best_ = *rec;
      best_->score = s;
    }
    return best_->score;
  }

  // Exact scores of the pool's first few. Returns the best.
  uint32_t checkFinalists() {
    for (size_t i = 0; i < std::min<size_t>(plan_.finalists, pool_.size()); ++i) check(pool_[i].b);
    return best_ ? best_->score : EmptyScore;
  }

  void Perturb(Breakdown& b) {
    const auto pick = [&](size_t n) { return size_t((rng_.next() >> 32) * n >> 32); };
    const uint8_t mask = a_.usableMasks[pick(a_.usableMasks.size())];
    const uint16_t candidate = a_.usableCandidates[pick(a_.usableCandidates.size())];
    const size_t move = pick(4);
    if (b.sel < 3 && move <= 1) {
      // A new base under the stack: the lowest layers of deep stacks show
      // on so few pixels that the peeling cannot see them.
      for (unsigned k = b.sel + 1; k > 0; --k) b.layers[k] = b.layers[k - 1];
      for (unsigned k = b.sel; k > 0; --k) b.masks[k] = b.masks[k - 1];
      b.layers[0] = candidate;
      b.masks[0] = mask;
      ++b.sel;
    } else if (b.sel > 0 && (move == 2 || b.sel == 3)) {
      b.masks[pick(b.sel)] = mask;
    } else if (b.sel > 0) {
      // One layer fewer: the lowest goes, the one above becomes the base.
      for (unsigned k = 0; k < b.sel; ++k) b.layers[k] = b.layers[k + 1];
      for (unsigned k = 0; k + 1 < b.sel; ++k) b.masks[k] = b.masks[k + 1];
      b.layers[b.sel] = 0;
      b.masks[b.sel - 1] = 0;
      --b.sel;
    } else {
      b.layers[1] = candidate;
      b.masks[0] = mask;
      b.sel = 1;
    }
  }

  struct SplitMix {
    uint64_t state;
    uint64_t next() {
      uint64_t z = (state += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      return z ^ (z >> 31);
    }
  };

  const NearestTable& nearest_;
  const AssetViews& assets_;
  ImageView target_;
  uint32_t tile_;
  const PreparedAssets& a_;
  SearchPlan plan_;
  std::vector<uint8_t> sampled_, blocked_;
  RankLookup ranks_;
  SlotLists lists_;
  FastEvaluator eval_;
  // All the evaluations this search has made, in every budget and outside.
  uint64_t evaluations_ = 0;
  Budget budget_;
  const std::atomic<bool>* cancel_;
  SplitMix rng_;
  LayerFit fit_;
  SweepMemo sweeps_;
  KeptParts kept_, keptOnTheWay_;
  unsigned layerCount_;
  bool masksKept_;
  std::vector<Scored> pool_;
  std::optional<TileRecord> best_;
  std::unordered_set<Breakdown, BreakdownHash> checked_;
};

}  // namespace

SolveResult SolveTile(const NearestTable& nearest, const AssetViews& assets, ImageView target,
                      uint32_t tile, const TileRecord& start, const SolveOptions& options) {
  SolveResult out;
  out.record = start;
  if (tile > kLastTile || target.empty() || target.width != target.height) return out;
  const auto prepared = options.prepared ? options.prepared->get(assets, target.width)
                                         : PrepareAssets(assets, target.width);
  if (!prepared || prepared->usableCandidates.empty()) return out;
  TileRecord best = start;
  // One search from `from`; keeps what it finds below the best so far.
  const auto searchFrom = [&](const SolveOptions& o, const TileRecord& from, bool sweep) {
    Search search(nearest, assets, target, tile, *prepared, o);
    search.run(from, sweep);
    out.evaluations += search.evaluations();
    out.cancelled = search.cancelled();
    if (search.found() && search.best().score < best.score) best = search.best();
  };
  searchFrom(options, start, false);
  // A breakdown off by less than one unit of distance per pixel is almost
  // surely an exact blend with a layer the search has not placed yet (a
  // tile that is not an exact blend stays far above that), so it is worth a
  // search of several times the effort from there.
  if (!out.cancelled && best.score > 0 && best.score < prepared->pixels) {
    SolveOptions more = options;
    more.effort =
        uint32_t(std::min<uint64_t>(uint64_t(options.effort) * kNearlyExactEffort, UINT32_MAX));
    more.seed = options.seed + 1;
    searchFrom(more, best, /*sweep=*/true);
  }
  // Still off on very few pixels (a tile stored with a palette stays
  // further off): most often the masks are right and two lower
  // candidates are wrong together, which no single change mends but the
  // peeling finds once every proposal has those masks.
  if (!out.cancelled && best.score > 0 && best.score < prepared->pixels / kFewPixelsDivisor &&
      !options.constraints.any()) {
    SolveOptions masked = options;
    masked.constraints = KeptFrom(best, Keep::Masks);
    masked.seed = options.seed + 2;
    searchFrom(masked, best, false);
  }
  if (best.score < start.score) {
    out.record = best;
    out.improved = true;
  }
  return out;
}

}  // namespace tb::solver
