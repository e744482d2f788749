// The search's own measure of a breakdown: the composite built on images in
// blocks (see ToBlocks) and its summed Euclidean distance to the target,
// each pixel's distance rounded to 1/256 and summed as integers. Close to the exact score
// but not it; the final choice is always made on the exact score.
//
// The sum is kept per block of 16 pixels. Holding all layers but one fixed,
// the composite below that layer is kept, and trying another candidate or
// mask for it recomputes only the blocks where that layer can show: where
// its mask is not 0 and no layer above covers it fully (mask 255). Integer
// sums make the result the same bits as a whole evaluation, whatever blocks
// were skipped and however wide the vectors.
#pragma once

#include <cstdint>
#include <vector>

#include "solver/breakdown.h"
#include "solver/prepared_assets.h"

namespace tb::solver {

// In 1/256 of a unit of distance; 0 only for a composite equal to the
// target.
using FastScore = uint64_t;
inline constexpr unsigned kFastScoreShift = 8;

// Trying every candidate of a layer: each try stops as soon as it cannot
// win and touches only the blocks where the layer shows, so this many
// count as one evaluation.
inline constexpr size_t kTriesPerEvaluation = 8;

// For each of `count` blocks of two images in blocks (see ToBlocks), the
// summed distance of its pixels in 1/256.
void BlockDistances(const uint8_t* a, const uint8_t* b, size_t count, uint32_t* sums);

class FastEvaluator {
 public:
  FastEvaluator(const PreparedAssets& assets, const std::vector<uint8_t>& target);

  // The whole breakdown (every layer and mask must be usable).
  FastScore score(const Breakdown& b);

  // Keeps `b` with layer `layer` open: then tryCandidate / tryMask score b
  // with that layer's candidate, or (layer >= 1) its mask, replaced. A try
  // stops as soon as its score is sure to reach `limit`, and then returns
  // a number at least `limit`; below it, the score. Returns b's score.
  FastScore focus(const Breakdown& b, unsigned layer);
  FastScore tryCandidate(uint16_t candidate, FastScore limit = UINT64_MAX);
  FastScore tryMask(uint8_t mask, FastScore limit = UINT64_MAX);
  // Both at once (layer >= 1).
  FastScore tryLayer(uint16_t candidate, uint8_t mask, FastScore limit = UINT64_MAX);
  // Asks the processor to fetch what tryCandidate(candidate) reads first,
  // while another try runs: candidates' images lie far apart, and a try
  // reads only a few blocks of each.
  void prefetchCandidate(uint16_t candidate) const;

  // The focused breakdown's distance per block (see focus).
  const std::vector<uint32_t>& blockSums() const { return sums_; }

 private:
  // Blocks [first, end) of the composite from the open layer up, into
  // work_, with `candidate` through `mask` at the open layer, and their
  // sums into trial_. Of the layers above, only those whose bit is set in
  // `above` (bit 0 the first above the open one) are blended: the others
  // must not show on these blocks; with `whole`, `mask` must be 255 on
  // every pixel of them.
  void retry(size_t first, size_t end, uint16_t candidate, uint8_t mask, uint8_t above, bool whole);
  // Blocks [first, end) where the layers `above` show (see retry).
  struct Run {
    uint32_t first, end;
    uint8_t above;
    bool whole;
  };
  // The blocks of `active` in runs, in order; `whole` tells the blocks
  // where the open layer's mask is 255 (none: the base, shown whole).
  void findRuns(const std::vector<uint8_t>& active, const std::vector<uint8_t>* whole,
                std::vector<Run>& runs) const;
  FastScore tryRuns(const std::vector<Run>& runs, int64_t kept, uint16_t candidate, uint8_t mask,
                    FastScore limit);

  const PreparedAssets& assets_;
  const std::vector<uint8_t>& target_;
  size_t bytes_ = 0;
  Breakdown focused_;
  unsigned layer_ = 0;
  std::vector<uint8_t> below_, work_;
  // The focused breakdown's distance per block and in all.
  std::vector<uint32_t> sums_, trial_;
  FastScore total_ = 0;
  // Per block: a layer above the open one covers it fully; the open
  // layer's candidate can show there.
  std::vector<uint8_t> covered_, candidateShows_, maskShows_;
  // Per block: bit j set where layer open + 1 + j can show (its mask is not
  // 0 on every pixel of the block).
  std::vector<uint8_t> aboveShows_;
  // The total without the blocks where the candidate can show.
  int64_t candidateKept_ = 0;
  // The runs of candidateShows_ (made by focus) and of maskShows_.
  std::vector<Run> candidateRuns_, maskRuns_;
};

}  // namespace tb::solver
