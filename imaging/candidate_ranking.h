// The candidate ranking behind nearest.bin: for each tile and quadrant slot,
// every candidate in ascending order of its distance to the tile over the
// pixels of that quadrant, ties by lower candidate index.
//
// The distance is the sum, over the quadrant's pixels, of the Euclidean RGB
// distance as the score takes it: float(sqrt(double(q))) for the integer
// squared distance q. Every such value is a multiple of 2^-23 below 442, so
// a sum of up to 2^30 / 442 (about 2.4 million) of them is exact in double
// precision: any summation order gives the same bits, and the vectorised
// kernels may add in whatever order suits them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/image_view.h"

namespace tb {

// Largest tile side the ranking accepts (keeps the sums exact and the sort
// keys within 64 bits).
inline constexpr int kMaxRankedSide = 1024;

// Pixels of quadrant q (0 top-left, 1 top-right, 2 bottom-right, 3
// bottom-left) of a side x side tile. For an odd side the middle row and
// column belong to the bottom and right quadrants.
struct QuadrantRect {
  int x0 = 0, y0 = 0, width = 0, height = 0;
};
QuadrantRect QuadrantOf(int side, unsigned q);

// The distance of a and b (both side x side) over quadrant q, pixel by
// pixel in the plainest form: the reference the fast kernels must match.
double QuadrantDistance(ImageView a, ImageView b, unsigned q);

// The per-pixel distance, computed in single precision with a correctly
// rounded square root; equal to float(sqrt(double(q))) for every q below
// 2^24 (the tests check all squared RGB distances).
float PixelDistanceSingle(uint32_t q);

// The kernel variant RankCandidates uses by default on this machine
// ("avx512", "avx2", "sse2", "wasm-simd128" or "scalar"), for reports.
const char* RankingKernelName();

struct RankingOptions {
  unsigned threads = 0;  // 0: all cores
  // Name of the kernel variant to use ("scalar", "sse2", "avx2", "avx512",
  // "wasm-simd128"); empty or unknown: the fastest this processor runs. All
  // give the same result.
  std::string kernel;
  // Tile slots finished so far (4 per tile, tiles.size() * 4 at the end);
  // updated by the workers as they go, so that the caller may show progress
  // from another thread.
  std::atomic<size_t>* progress = nullptr;
  // Asked by the workers before each block of tiles (16 tiles in one
  // quadrant), from several threads at once; true stops the ranking before
  // the block. Empty: the ranking runs to its end.
  std::function<bool()> stop;
};

struct RankingLayout;

// The candidates laid out once for the kernels, to rank tiles against in as
// many calls as suit the caller: a block of tiles at a time keeps the
// memory bounded whatever their number. Each call gives the lists
// RankCandidates gives for the same tiles. The candidates' images are not
// used after the constructor.
class CandidateRanker {
 public:
  // Every view must be side x side (side 1..kMaxRankedSide); 1 to 4096
  // candidates. Otherwise the ranker is not ok() and ranks nothing.
  // `options` give the threads, the kernel, the progress (counted on
  // across calls) and the stop of every call.
  CandidateRanker(std::span<const ImageView> candidates, RankingOptions options = {});
  ~CandidateRanker();
  CandidateRanker(const CandidateRanker&) = delete;
  CandidateRanker& operator=(const CandidateRanker&) = delete;

  bool ok() const { return candidateCount_ != 0; }
  size_t candidateCount() const { return candidateCount_; }
  int side() const { return side_; }

  // Ranks `tiles` into `out`, [tile][slot 0..3][rank]: tiles.size() * 4 *
  // candidateCount() entries. False, with `out` partly written, when the
  // ranker is not ok, a tile is missing or of another size, `out` is of
  // another size, or `stop` left a block unranked.
  bool Rank(std::span<const ImageView> tiles, std::span<uint16_t> out) const;

 private:
  RankingOptions options_;
  size_t candidateCount_ = 0;
  int side_ = 0;
  std::unique_ptr<const RankingLayout> layout_;
};

// Ranks each tile against all candidates. Every view must be side x side
// (side 1..kMaxRankedSide); at most 4096 candidates.
// Returns the lists as [tile][slot 0..3][rank], candidate indices into
// `candidates`: tiles.size() * 4 * candidates.size() entries. Returns an
// empty vector when an image is missing or of another size, or when `stop`
// left a block unranked (a stop asked once every block was handed out
// changes nothing).
std::vector<uint16_t> RankCandidates(std::span<const ImageView> candidates,
                                     std::span<const ImageView> tiles,
                                     const RankingOptions& options = {});

}  // namespace tb
