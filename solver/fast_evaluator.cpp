#include "solver/fast_evaluator.h"

#include <algorithm>
#include <cstring>

#include "imaging/pixel_kernels.h"

namespace tb::solver {

FastEvaluator::FastEvaluator(const PreparedAssets& assets, const std::vector<uint8_t>& target)
    : assets_(assets),
      target_(target),
      bytes_(3 * kBlockPixels * assets.blocks),
      below_(bytes_),
      work_(bytes_),
      sums_(assets.blocks),
      trial_(assets.blocks),
      covered_(assets.blocks),
      candidateShows_(assets.blocks),
      maskShows_(assets.blocks),
      aboveShows_(assets.blocks) {}

FastScore FastEvaluator::score(const Breakdown& b) {
  return focus(b, 0);
}

FastScore FastEvaluator::focus(const Breakdown& b, unsigned layer) {
  focused_ = b;
  layer_ = layer;
  if (layer > 0) {
    std::memcpy(below_.data(), assets_.candidates[b.layers[0]].data(), bytes_);
    for (unsigned k = 1; k < layer; ++k)
      BlendLayer(below_.data(), assets_.candidates[b.layers[k]].data(),
                 assets_.masks[b.masks[k - 1]].data(), bytes_);
  }
  const uint8_t mask = layer == 0 ? 0 : b.masks[layer - 1];
  // Per block, which layers above show, and whether one covers it whole.
  std::fill(aboveShows_.begin(), aboveShows_.end(), uint8_t{0});
  std::fill(covered_.begin(), covered_.end(), uint8_t{0});
  for (unsigned k = layer + 1; k <= b.sel; ++k) {
    const std::vector<uint8_t>& shown = assets_.blockShown[b.masks[k - 1]];
    const std::vector<uint8_t>& full = assets_.blockFull[b.masks[k - 1]];
    for (size_t i = 0; i < assets_.blocks; ++i) {
      aboveShows_[i] = uint8_t(aboveShows_[i] | shown[i] << (k - layer - 1));
      covered_[i] |= full[i];
    }
  }
  retry(0, assets_.blocks, b.layers[layer], mask, 0xFF, false);
  sums_.swap(trial_);
  total_ = 0;
  for (uint32_t s : sums_) total_ += s;
  candidateKept_ = int64_t(total_);
  for (size_t i = 0; i < assets_.blocks; ++i) {
    candidateShows_[i] = uint8_t(!covered_[i] && (layer == 0 || assets_.blockShown[mask][i]));
    if (candidateShows_[i]) candidateKept_ -= int64_t(sums_[i]);
  }
  findRuns(candidateShows_, layer == 0 ? nullptr : &assets_.blockFull[mask], candidateRuns_);
  return total_;
}

void FastEvaluator::retry(size_t first, size_t end, uint16_t candidate, uint8_t mask, uint8_t above,
                          bool whole) {
  const size_t from = first * 3 * kBlockPixels, count = (end - first) * 3 * kBlockPixels;
  uint8_t* w = work_.data() + from;
  // The layers from the open one up, each blended where it shows at all: a
  // mask of 0 on every pixel of the run leaves the composite as it is, and
  // one of 255 leaves the layer itself. `under` is the composite so far
  // while it is not in work_.
  const uint8_t* open = assets_.candidates[candidate].data() + from;
  const uint8_t* under = layer_ == 0 || whole ? open : below_.data() + from;
  const auto blend = [&](const uint8_t* layer, const uint8_t* through) {
    if (under) {
      BlendLayerOnto(w, under, layer, through, count);
      under = nullptr;
    } else {
      BlendLayer(w, layer, through, count);
    }
  };
  if (under != open) blend(open, assets_.masks[mask].data() + from);
  for (unsigned k = layer_ + 1; k <= focused_.sel; ++k)
    if (above >> (k - layer_ - 1) & 1)
      blend(assets_.candidates[focused_.layers[k]].data() + from,
            assets_.masks[focused_.masks[k - 1]].data() + from);
  BlockDistances(under ? under : w, target_.data() + from, end - first, trial_.data() + first);
}

void FastEvaluator::findRuns(const std::vector<uint8_t>& active, const std::vector<uint8_t>* whole,
                             std::vector<Run>& runs) const {
  // Runs of up to kStep blocks where the same layers above show, and the
  // open layer's mask is 255 on all or not: each is recomputed at once,
  // and the limit is checked after each.
  constexpr size_t kStep = 8;
  const size_t blocks = assets_.blocks;
  runs.clear();
  for (size_t i = 0; i < blocks;) {
    // Where the layer shows on few blocks, most of the scan is eight
    // blocks at a time where it does not.
    if (uint64_t eight = 0; i + 8 <= blocks) {
      std::memcpy(&eight, active.data() + i, 8);
      if (eight == 0) {
        i += 8;
        continue;
      }
    }
    if (!active[i]) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    const bool full = !whole || (*whole)[i];
    while (end < blocks && end - i < kStep && active[end] && aboveShows_[end] == aboveShows_[i] &&
           (!whole || bool((*whole)[end]) == full))
      ++end;
    runs.push_back({uint32_t(i), uint32_t(end), aboveShows_[i], full});
    i = end;
  }
}

FastScore FastEvaluator::tryRuns(const std::vector<Run>& runs, int64_t kept, uint16_t candidate,
                                 uint8_t mask, FastScore limit) {
  // The blocks outside the runs keep their sums (`kept` in all); once what
  // is known already reaches the limit the rest cannot bring it back below.
  int64_t known = kept;
  for (const Run& run : runs) {
    retry(run.first, run.end, candidate, mask, run.above, run.whole);
    for (size_t k = run.first; k < run.end; ++k) known += int64_t(trial_[k]);
    if (FastScore(known) >= limit) return FastScore(known);
  }
  return FastScore(known);
}

void FastEvaluator::prefetchCandidate(uint16_t candidate) const {
  // The first runs only: most tries stop within them.
  constexpr size_t kRuns = 4, kLine = 64;
  const uint8_t* image = assets_.candidates[candidate].data();
  for (size_t k = 0; k < std::min(kRuns, candidateRuns_.size()); ++k) {
    const Run& run = candidateRuns_[k];
    const size_t from = run.first * 3 * kBlockPixels, end = run.end * 3 * kBlockPixels;
    for (size_t at = from; at < end; at += kLine) __builtin_prefetch(image + at);
    __builtin_prefetch(image + end - 1);
  }
}

FastScore FastEvaluator::tryCandidate(uint16_t candidate, FastScore limit) {
  return tryRuns(candidateRuns_, candidateKept_, candidate,
                 layer_ == 0 ? 0 : focused_.masks[layer_ - 1], limit);
}

FastScore FastEvaluator::tryMask(uint8_t mask, FastScore limit) {
  return tryLayer(focused_.layers[layer_], mask, limit);
}

FastScore FastEvaluator::tryLayer(uint16_t candidate, uint8_t mask, FastScore limit) {
  // The open layer shows where its old mask or its new one is not 0.
  const std::vector<uint8_t>& before = assets_.blockShown[focused_.masks[layer_ - 1]];
  const std::vector<uint8_t>& after = assets_.blockShown[mask];
  // Without branches (every flag is 0 or 1) and through pointers that
  // cannot alias, so that the loop vectorises.
  const uint8_t* __restrict was = before.data();
  const uint8_t* __restrict is = after.data();
  const uint8_t* __restrict covered = covered_.data();
  const uint32_t* __restrict sums = sums_.data();
  uint8_t* __restrict shows = maskShows_.data();
  uint64_t shown = 0;
  const size_t blocks = assets_.blocks;
  for (size_t i = 0; i < blocks; ++i) {
    const auto show = uint8_t((was[i] | is[i]) & (covered[i] ^ 1));
    shows[i] = show;
    shown += sums[i] & (0u - uint32_t(show));
  }
  const int64_t kept = int64_t(total_) - int64_t(shown);
  findRuns(maskShows_, &assets_.blockFull[mask], maskRuns_);
  return tryRuns(maskRuns_, kept, candidate, mask, limit);
}

}  // namespace tb::solver
