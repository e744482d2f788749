#include "imaging/candidate_ranking.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "data/worker_threads.h"
#include "imaging/ranking_kernels.h"

namespace tb {

namespace {

using ranking::kBlockPixels;
using ranking::kBlockValues;

constexpr size_t kTilesPerItem = 16;        // tiles ranked together against a candidate chunk
constexpr size_t kCandidatesPerChunk = 24;  // candidates kept hot while the tiles pass by
constexpr unsigned kMaxCandidates = 4096;   // 12 bits of the sort key

// One quadrant of an image as blocks [R x16, G x16, B x16]; the last block
// is padded with zeros, which add distance 0.
template <class T>
void FillPlanes(ImageView image, const QuadrantRect& r, T* out, size_t blocks) {
  std::fill(out, out + blocks * kBlockValues, T{0});
  size_t k = 0;
  for (int y = r.y0; y < r.y0 + r.height; ++y) {
    const uint8_t* row = image.rgb + (size_t(y) * size_t(image.width) + size_t(r.x0)) * 3;
    for (int x = 0; x < r.width; ++x, ++k) {
      T* block = out + (k / kBlockPixels) * kBlockValues;
      size_t lane = k % kBlockPixels;
      block[lane] = row[3 * x];
      block[kBlockPixels + lane] = row[3 * x + 1];
      block[2 * kBlockPixels + lane] = row[3 * x + 2];
    }
  }
}

size_t BlocksOf(const QuadrantRect& r) {
  return (size_t(r.width) * size_t(r.height) + kBlockPixels - 1) / kBlockPixels;
}

unsigned IndexBits(size_t count) {
  unsigned bits = 1;
  while ((size_t{1} << bits) < count) ++bits;
  return bits;
}

}  // namespace

// The candidates' planes and what the kernels need to go through them.
struct RankingLayout {
  size_t candidateCount = 0;
  std::array<QuadrantRect, 4> rects{};
  std::array<size_t, 4> blocks{};
  std::array<std::vector<uint8_t>, 4> candidatePlanes;  // [q][candidate][blocks * 48]
  ranking::GroupKernel kernel = nullptr;
  unsigned indexBits = 0;
  unsigned threads = 1;
};

namespace {

// One call's tiles, handed out to the workers in items of kTilesPerItem
// tiles in one quadrant.
struct Job {
  const RankingLayout& layout;
  std::span<const ImageView> tiles;
  uint16_t* out = nullptr;
  std::atomic<size_t> nextItem{0};
  size_t itemsPerQuadrant = 0;
  std::atomic<size_t>* progress = nullptr;
  const std::function<bool()>* stop = nullptr;
  std::atomic<bool> stopped{false};  // a block was left unranked
};

void RunOnThreads(unsigned threads, const std::function<void()>& fn) {
  WorkerThreads pool;
  for (unsigned i = 1; i < threads; ++i) pool.Start(fn);
  fn();
  pool.JoinAll();
}

// Whether the worker is to stop before its next block: once one has been
// told to, all stop.
bool StopBeforeBlock(Job& job) {
  if (job.stopped.load(std::memory_order_relaxed)) return true;
  if (!job.stop || !*job.stop || !(*job.stop)()) return false;
  job.stopped.store(true, std::memory_order_relaxed);
  return true;
}

// Ranks tiles [first, first + count) in quadrant q.
void RunItem(Job& job, unsigned q, size_t first, size_t count, std::vector<float>& planes,
             std::vector<double>& dist, std::vector<uint64_t>& keys) {
  const RankingLayout& layout = job.layout;
  const size_t blocks = layout.blocks[q];
  const size_t stride = blocks * kBlockValues;
  const size_t n = layout.candidateCount;
  planes.resize(kTilesPerItem * stride);
  dist.resize(kTilesPerItem * n);
  for (size_t i = 0; i < count; ++i)
    FillPlanes(job.tiles[first + i], layout.rects[q], planes.data() + i * stride, blocks);

  // Groups of four tiles; a short last group repeats its last tile.
  for (size_t c0 = 0; c0 < n; c0 += kCandidatesPerChunk) {
    const size_t chunk = std::min(kCandidatesPerChunk, n - c0);
    const uint8_t* cand = layout.candidatePlanes[q].data() + c0 * stride;
    for (size_t g = 0; g < count; g += 4) {
      const float* group[4];
      for (size_t k = 0; k < 4; ++k) group[k] = planes.data() + std::min(g + k, count - 1) * stride;
      layout.kernel(group, cand, chunk, blocks, dist.data() + g * n + c0, n);
    }
  }

  // Exact sums are multiples of 2^-23: as integers they sort like the sums,
  // and the candidate index in the low bits breaks ties.
  keys.resize(n);
  for (size_t i = 0; i < count; ++i) {
    const double* d = dist.data() + i * n;
    for (size_t c = 0; c < n; ++c)
      keys[c] = (static_cast<uint64_t>(d[c] * 8388608.0) << layout.indexBits) | c;
    std::sort(keys.begin(), keys.end());
    uint16_t* list = job.out + ((first + i) * 4 + q) * n;
    const uint64_t mask = (uint64_t{1} << layout.indexBits) - 1;
    for (size_t r = 0; r < n; ++r) list[r] = static_cast<uint16_t>(keys[r] & mask);
  }
  if (job.progress) job.progress->fetch_add(count, std::memory_order_relaxed);
}

void Worker(Job& job) {
  std::vector<float> planes;
  std::vector<double> dist;
  std::vector<uint64_t> keys;
  const size_t total = job.itemsPerQuadrant * 4;
  // Quadrant-major order: all threads work on one quadrant's candidate
  // planes at a time, which then stay in the shared cache.
  for (size_t item; (item = job.nextItem.fetch_add(1)) < total;) {
    if (StopBeforeBlock(job)) return;
    unsigned q = unsigned(item / job.itemsPerQuadrant);
    size_t first = (item % job.itemsPerQuadrant) * kTilesPerItem;
    size_t count = std::min(kTilesPerItem, job.tiles.size() - first);
    RunItem(job, q, first, count, planes, dist, keys);
  }
}

}  // namespace

QuadrantRect QuadrantOf(int side, unsigned q) {
  const int h = side / 2;
  const int rest = side - h;
  switch (q & 3u) {
    case 0:
      return {0, 0, h, h};
    case 1:
      return {h, 0, rest, h};
    case 2:
      return {h, h, rest, rest};
    default:
      return {0, h, h, rest};
  }
}

double QuadrantDistance(ImageView a, ImageView b, unsigned q) {
  const QuadrantRect r = QuadrantOf(a.width, q);
  double sum = 0.0;
  for (int y = r.y0; y < r.y0 + r.height; ++y)
    for (int x = r.x0; x < r.x0 + r.width; ++x) {
      size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 3;
      int dr = int(a.rgb[i]) - int(b.rgb[i]);
      int dg = int(a.rgb[i + 1]) - int(b.rgb[i + 1]);
      int db = int(a.rgb[i + 2]) - int(b.rgb[i + 2]);
      auto sq = static_cast<double>(dr * dr + dg * dg + db * db);
      sum += static_cast<double>(static_cast<float>(std::sqrt(sq)));
    }
  return sum;
}

float PixelDistanceSingle(uint32_t q) {
  return ranking::SqrtSingle(float(q));
}

const char* RankingKernelName() {
  return ranking::SelectKernel().name;
}

CandidateRanker::CandidateRanker(std::span<const ImageView> candidates, RankingOptions options)
    : options_(std::move(options)) {
  if (candidates.empty() || candidates.size() > kMaxCandidates) return;
  const int side = candidates[0].width;
  if (side < 1 || side > kMaxRankedSide) return;
  auto fits = [side](const ImageView& v) {
    return !v.empty() && v.width == side && v.height == side;
  };
  if (!std::all_of(candidates.begin(), candidates.end(), fits)) return;

  auto layout = std::make_unique<RankingLayout>();
  layout->candidateCount = candidates.size();
  layout->kernel = ranking::SelectKernel().run;
  for (const auto& k : ranking::AvailableKernels())
    if (options_.kernel == k.name) layout->kernel = k.run;
  layout->indexBits = IndexBits(candidates.size());
  layout->threads = WorkerCount(options_.threads);
  for (unsigned q = 0; q < 4; ++q) {
    layout->rects[q] = QuadrantOf(side, q);
    layout->blocks[q] = BlocksOf(layout->rects[q]);
    layout->candidatePlanes[q].resize(candidates.size() * layout->blocks[q] * kBlockValues);
  }
  // The candidates' planes, one candidate at a time per thread.
  std::atomic<size_t> nextCandidate{0};
  RunOnThreads(layout->threads, [&] {
    for (size_t c; (c = nextCandidate.fetch_add(1)) < candidates.size();)
      for (unsigned q = 0; q < 4; ++q) {
        const size_t stride = layout->blocks[q] * kBlockValues;
        FillPlanes(candidates[c], layout->rects[q], layout->candidatePlanes[q].data() + c * stride,
                   layout->blocks[q]);
      }
  });
  candidateCount_ = candidates.size();
  side_ = side;
  layout_ = std::move(layout);
}

CandidateRanker::~CandidateRanker() = default;

bool CandidateRanker::Rank(std::span<const ImageView> tiles, std::span<uint16_t> out) const {
  if (!ok() || out.size() != tiles.size() * 4 * candidateCount_) return false;
  auto fits = [this](const ImageView& v) {
    return !v.empty() && v.width == side_ && v.height == side_;
  };
  if (!std::all_of(tiles.begin(), tiles.end(), fits)) return false;
  if (tiles.empty()) return true;

  Job job{*layout_, tiles};
  job.out = out.data();
  job.progress = options_.progress;
  job.stop = &options_.stop;
  job.itemsPerQuadrant = (tiles.size() + kTilesPerItem - 1) / kTilesPerItem;
  RunOnThreads(layout_->threads, [&] { Worker(job); });
  return !job.stopped.load();
}

std::vector<uint16_t> RankCandidates(std::span<const ImageView> candidates,
                                     std::span<const ImageView> tiles,
                                     const RankingOptions& options) {
  const CandidateRanker ranker(candidates, options);
  std::vector<uint16_t> out(tiles.size() * 4 * candidates.size());
  if (!ranker.Rank(tiles, out)) return {};
  return out;
}

}  // namespace tb
