#include "solver/search_state.h"

#include <algorithm>

namespace tb::solver {
namespace {

// Drops the count alone, so keptOnTheWay accepts a stack of another depth while the other kept
// parts still bind it.
SolveConstraints WithoutCount(SolveConstraints c) {
  c.layerCount.reset();
  return c;
}

bool AnyMaskKept(const SolveConstraints& c) {
  return std::any_of(c.masks.begin(), c.masks.end(), [](const auto& m) { return m.has_value(); });
}

}  // namespace

bool Usable(const Breakdown& b, const PreparedAssets& a) {
  // A stack with sel masks has sel + 1 layers: for sel = 2, layers 0 to 2 and masks 0 and 1 are
  // looked at. The range tests come first because the numbers index the asset arrays.
  for (unsigned layer = 0; layer <= b.sel; ++layer)
    if (b.layers[layer] >= kCandidateCount || a.candidates[b.layers[layer]].empty()) return false;
  for (unsigned k = 0; k < b.sel; ++k)
    if (b.masks[k] >= kMaskCount || a.masks[b.masks[k]].empty()) return false;
  return true;
}

void SortPool(std::vector<Scored>& pool) {
  std::stable_sort(pool.begin(), pool.end(), [](const Scored& x, const Scored& y) {
    if (x.fast != y.fast) return x.fast < y.fast;
    return x.b.sel < y.b.sel;  // fewer layers first on a tie
  });
}

uint64_t SplitMix::next() {
  // The state steps by an odd constant and so takes all 2^64 values before it repeats; the mixing
  // below works on a copy.
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

SearchState::SearchState(const NearestTable& nearestTable, const AssetViews& assetViews,
                         ImageView targetView, uint32_t tileIndex, const PreparedAssets& prepared,
                         const SolveOptions& options, SearchBreadth breadth)
    : nearest(nearestTable),
      assets(assetViews),
      target(targetView),
      tile(tileIndex),
      a(prepared),
      plan(PlanFor(options.effort, breadth)),
      sampled(SamplePlanar(ToPlanar(targetView), prepared.side, prepared.stride)),
      blocked(ToBlocks(targetView, prepared.blocks)),
      ranks(nearestTable, tileIndex),
      eval(prepared, blocked),
      budget(plan.evaluations, options.cancel, &evaluations),
      cancel(options.cancel),
      rng{options.seed ^ (uint64_t(tileIndex) * 0x9E3779B97F4A7C15ull)},
      fit(prepared, sampled),
      kept(options.constraints),
      keptOnTheWay(WithoutCount(options.constraints)),
      layerCount(options.constraints.layerCount.value_or(0)),
      masksKept(AnyMaskKept(options.constraints)) {
  for (unsigned q = 0; q < kSlotCount; ++q) lists[q] = nearestTable.list(tileIndex, q);
}

const Scored* SearchState::add(const Breakdown& proposed) {
  const auto b = keep(proposed);
  if (!b || std::any_of(pool.begin(), pool.end(), [&](const Scored& s) { return s.b == *b; }))
    return nullptr;
  budget.spend(1);
  pool.push_back({*b, eval.score(*b)});
  // Points into the vector, so the next addition to the pool or sort of it can leave this pointer
  // stale.
  return &pool.back();
}

std::optional<Breakdown> SearchState::keep(const Breakdown& b) const {
  auto fitted = kept.fit(b);
  if (!fitted || !Usable(*fitted, a)) return std::nullopt;
  return fitted;
}

uint32_t SearchState::check(const Breakdown& b) {
  // A stack that breaks the kept rules, or has no record form, costs nothing and leaves the best
  // as it was.
  if (!kept.allows(b)) return bestScore();
  const auto rec = ToRecord(b, ranks);
  if (!rec) return bestScore();
  // Charged before the test for repeats, so asking about the same stack again still costs 2.
  budget.spend(2);
  // A stack scored before cannot beat the best, which is at most its score.
  if (!checked.insert(b).second) return best->score;
  const uint32_t s = ExactScore(nearest, assets, target, tile, *rec);
  // Strictly lower, so the first of two records with equal scores stays.
  if (!best || s < best->score) {
    best = *rec;
    best->score = s;
  }
  return best->score;
}

uint32_t SearchState::checkFinalists() {
  // Takes the entries as they lie, so the pool has to be sorted beforehand for these to be the
  // most promising.
  for (size_t i = 0; i < std::min<size_t>(plan.finalists, pool.size()); ++i) check(pool[i].b);
  return bestScore();
}

void SearchState::improve(Breakdown& b, FastScore& score, const RefineOptions& options,
                          const KeptParts& rules, Budget& stepBudget) {
  if (!masksKept) {
    Refine(b, score, a, sampled, lists, options, rules, eval, stepBudget, nullptr, &sweeps);
    return;
  }
  // A try costs little where a layer shows on few blocks, which is where
  // the fit sees least.
  RefineOptions every = options;
  every.fewPoints = UINT32_MAX;
  Refine(b, score, a, sampled, lists, every, rules, eval, stepBudget, &fit, &sweeps);
}

Budget SearchState::share(uint64_t limit) {
  return Budget(limit, cancel, &evaluations);
}

RefineOptions SearchState::loosestRefine() const {
  RefineOptions refine = plan.refine;
  // The plan lists its tolerances from exact to loosest, so the last one is wanted: 4 out of {0,
  // 4}.
  refine.tolerance = plan.tolerances.back();
  return refine;
}

}  // namespace tb::solver
