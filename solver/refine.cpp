#include "solver/refine.h"

#include <algorithm>
#include <optional>

#include "imaging/layer_order.h"
#include "solver/unblend.h"

namespace tb::solver {
namespace {

// Undoing the layers above and matching every candidate: about as much work
// as a few composites.
constexpr uint64_t kShortlistCost = 8;
// Candidates the least-squares fit adds to a shortlist, and its cost.
constexpr size_t kFitted = 8;
constexpr uint64_t kFitCost = 16;

// The candidates of `layer` that best match what the layers above leave
// of the target (on the coarse grid), best first.
std::vector<uint16_t> Matched(const Breakdown& b, unsigned layer, const PreparedAssets& a,
                              const std::vector<uint8_t>& sampledTarget, const RefineOptions& o) {
  Level level = TopLevel(a, sampledTarget, o.tolerance);
  for (unsigned k = b.sel; k > layer; --k) level = Undo(a, level, b.masks[k - 1], b.layers[k]);
  const uint64_t* region = layer == 0 ? nullptr : a.sampledMaskFull[b.masks[layer - 1]].data();
  // Where the layer shows on too few points to tell candidates apart, all
  // of them are tried, the best matching first.
  const uint32_t shown =
      region ? CountAnd(region, level.knownBits.data(), a.sampleWords) : Count(level.knownBits);
  const size_t want = shown < o.fewPoints ? a.usableCandidates.size() : o.candidates / 2;
  std::vector<uint16_t> out;
  for (const auto& [count, c] : MostMatching(a, CountMatches(a, level, region), want))
    if (count > 0 || want == a.usableCandidates.size()) out.push_back(c);
  return out;
}

// Matched(), or what the memo holds of it.
const std::vector<uint16_t>& MatchedOnce(const Breakdown& b, unsigned layer,
                                         const PreparedAssets& a,
                                         const std::vector<uint8_t>& sampledTarget,
                                         const RefineOptions& o, SweepMemo& memo) {
  MatchKey key{b, uint8_t(layer), o.tolerance, o.fewPoints, o.candidates};
  for (unsigned k = 0; k <= layer; ++k) key.above.layers[k] = 0;
  for (unsigned k = 0; k + 1 < layer; ++k) key.above.masks[k] = 0;
  if (const std::vector<uint16_t>* known = memo.findMatched(key)) return *known;
  return memo.addMatched(key, Matched(b, layer, a, sampledTarget, o));
}

std::vector<uint16_t> Shortlist(const Breakdown& b, unsigned layer, const PreparedAssets& a,
                                const std::vector<uint8_t>& sampledTarget, const SlotLists& lists,
                                const RefineOptions& o, LayerFit* fit, SweepMemo* memo) {
  std::vector<uint16_t> out;
  if (fit) {
    const std::vector<float>& gain = fit->replaceGains(b, layer);
    for (uint16_t c : BestByGain(gain, kFitted))
      if (gain[c] > 0) out.push_back(c);
  }
  std::vector<uint16_t> unmemoised;
  const std::vector<uint16_t>& matched =
      memo ? MatchedOnce(b, layer, a, sampledTarget, o, *memo)
           : (unmemoised = Matched(b, layer, a, sampledTarget, o));
  // The matched candidates differ from one another: only the fit's few
  // can repeat one.
  const auto fitted = ptrdiff_t(out.size());
  for (uint16_t c : matched)
    if (std::find(out.begin(), out.begin() + fitted, c) == out.begin() + fitted) out.push_back(c);
  // All of them are matched where the layer shows on few points; then all
  // are tried.
  const size_t want = std::max<size_t>(o.candidates, matched.size());
  // The rest from the top of the slot the layer takes.
  std::array<MaskDescriptor, 3> masks{};
  for (unsigned k = 0; k < b.sel; ++k) masks[k].value = b.masks[k];
  const auto slot = size_t(EstimateLayerOrder(b.sel, masks).layerQuadrant[layer]);
  std::vector<bool> taken(kCandidateCount, false);
  for (uint16_t c : out) taken[c] = true;
  for (uint16_t c : lists[slot]) {
    if (out.size() >= want) break;
    if (c < kCandidateCount && !taken[c] && !a.candidates[c].empty()) {
      taken[c] = true;
      out.push_back(c);
    }
  }
  return out;
}

// Every shortlisted candidate of `layer` tried; b keeps the best. False
// when the budget ran out on the way (b keeps what was found by then).
bool SweepCandidates(Breakdown& b, FastScore& score, unsigned layer, const PreparedAssets& a,
                     const std::vector<uint8_t>& sampledTarget, const SlotLists& lists,
                     const RefineOptions& o, FastEvaluator& eval, Budget& budget, LayerFit* fit,
                     SweepMemo* memo) {
  eval.focus(b, layer);
  size_t tried = 0;
  const std::vector<uint16_t> shortlist =
      Shortlist(b, layer, a, sampledTarget, lists, o, fit, memo);
  for (size_t k = 0; k < shortlist.size(); ++k) {
    const uint16_t c = shortlist[k];
    if (k + 1 < shortlist.size()) eval.prefetchCandidate(shortlist[k + 1]);
    if (c == b.layers[layer]) continue;
    // Trying every candidate costs one evaluation per kTriesPerEvaluation.
    if (tried++ % (o.fewPoints == UINT32_MAX ? kTriesPerEvaluation : 1) == 0 && !budget.spend(1))
      return false;
    const FastScore s = eval.tryCandidate(c, score);
    if (s < score) {
      score = s;
      b.layers[layer] = c;
    }
  }
  return true;
}

// Every other mask of `layer` (>= 1) tried; b takes the best. False when
// the budget ran out on the way (b takes the best found by then).
bool SweepMasks(Breakdown& b, FastScore& score, unsigned layer, const PreparedAssets& a,
                const KeptParts& kept, FastEvaluator& eval, Budget& budget) {
  eval.focus(b, layer);
  std::optional<Breakdown> moved;  // kept candidates gone to other slots
  FastScore best = score;
  for (uint8_t m : a.usableMasks) {
    if (m == b.masks[layer - 1]) continue;
    if (!budget.spend(1)) break;
    Breakdown next = b;
    next.masks[layer - 1] = m;
    if (kept.slotsKept()) {
      // Another mask may give the layers other slots, and the kept
      // candidates go with their slots: such a stack is scored whole.
      next = *kept.fit(next);
      if (next.layers != b.layers) {
        const FastScore s = eval.score(next);
        eval.focus(b, layer);
        if (s < best) {
          best = s;
          moved = next;
        }
        continue;
      }
    }
    const FastScore s = eval.tryMask(m, best);
    if (s < best) {
      best = s;
      moved = next;
    }
  }
  if (moved) {
    b = *moved;
    score = best;
  }
  return !budget.over();
}

}  // namespace

void Refine(Breakdown& b, FastScore& score, const PreparedAssets& a,
            const std::vector<uint8_t>& sampledTarget, const SlotLists& lists,
            const RefineOptions& o, const KeptParts& kept, FastEvaluator& eval, Budget& budget,
            LayerFit* fit, SweepMemo* memo) {
  // One sweep, or what the memo holds of the same sweep when the budget
  // left would have let it finish: then it ends the same. False when the
  // budget ran out.
  const auto sweep = [&](unsigned layer, bool masks, const auto& run) {
    SweepKey key{b,           score,        uint8_t(layer), masks, o.tolerance,
                 o.fewPoints, o.candidates, fit != nullptr, &kept};
    if (memo) {
      const SweepOutcome* known = memo->find(key);
      if (known && !budget.cancelled() && known->spent < budget.left()) {
        budget.spend(known->spent);
        b = known->after;
        score = known->score;
        return true;
      }
    }
    const uint64_t before = budget.used();
    if (!run()) return false;
    if (memo) memo->add(key, {b, score, budget.used() - before});
    return true;
  };
  for (unsigned round = 0; round < o.rounds && score > 0; ++round) {
    const Breakdown start = b;
    for (unsigned layer = b.sel + 1; layer-- > 0;) {
      if (!kept.candidateKept(b, layer)) {
        if (!budget.spend(kShortlistCost + (fit ? kFitCost : 0))) return;
        if (!sweep(layer, false, [&] {
              return SweepCandidates(b, score, layer, a, sampledTarget, lists, o, eval, budget, fit,
                                     memo);
            }))
          return;
      }
      if (layer == 0) break;
      if (kept.maskKept(layer)) continue;
      if (!sweep(layer, true, [&] { return SweepMasks(b, score, layer, a, kept, eval, budget); }))
        return;
    }
    if (b == start) break;
  }
}

}  // namespace tb::solver
