// Other arrangements of the best stack, scored and refined.
#include <vector>

#include "solver/rearrangements.h"
#include "solver/search_phases.h"

namespace tb::solver {
namespace {

// Rearranging the best stack goes on while it finds better, up to this
// many times.
constexpr int kRearrangeRounds = 3;

// A layer sunk to the base is refined when its fast score is within
// 1/kSunkMargin of the stack's it came from.
constexpr uint64_t kSunkMargin = 16;

// The best breakdown found so far in other arrangements, each scored
// exactly as it is and then refined: its two lowest layers swapped through
// the inverse mask (the same image up to rounding, which only the exact
// score tells apart), two layers above the base swapped with their masks,
// and each layer left out (a stack that found a layer twice over). Then
// each layer above depth 1 sunk to the base (SunkToBase), refined only when
// its fast score is within 1/kSunkMargin of the stack's: the same image up
// to rounding is worth refining, another one is not. Returns the best exact
// score.
uint32_t Rearrange(SearchState& s) {
  if (!s.best) return EmptyScore;
  const Breakdown b = FromRecord(s.rows, *s.best);
  if (!Usable(b, s.a)) return s.best->score;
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
  const RefineOptions refine = s.loosestRefine();
  const FastScore fast = s.eval.score(b);
  ++s.evaluations;
  for (size_t i = 0; i < variants.size(); ++i) {
    const auto v = s.keep(variants[i]);
    if (!v || *v == b) continue;
    if (s.check(*v) == 0) return 0;
    Scored next{*v, s.eval.score(*v)};
    if (i >= alwaysRefined && next.fast > fast + fast / kSunkMargin) {
      ++s.evaluations;  // charged to its share below when refined
      continue;
    }
    Budget extra = s.share(s.plan.evaluations / 2);
    extra.spend(1);
    s.improve(next.b, next.fast, refine, s.kept, extra);
    if (next.fast < s.pool.front().fast) s.pool.insert(s.pool.begin(), next);
    if (s.check(next.b) == 0) return 0;
  }
  return s.best->score;
}

}  // namespace

Step RearrangeWhileBetter(SearchState& s) {
  // A better stack has other arrangements of its own.
  uint32_t score = s.bestScore();
  for (int round = 0; round < kRearrangeRounds; ++round) {
    const uint32_t before = score;
    score = Rearrange(s);
    if (score == 0 || score >= before) break;
  }
  return score == 0 ? Step::Exact : Step::GoOn;
}

}  // namespace tb::solver
