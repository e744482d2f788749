/*
 * Ranks the candidates for each tile and saves the lists as one table, through two entry points
 * that share RankInBlocks. RankAndWrite hands it views of images already in memory, while
 * RankDirectory loads each block from disk. Both build the CandidateRanker on the calling thread,
 * then run the blocks on another thread under WithProgress. An atomic counter links the two sides:
 * the work advances it and the calling thread reads it for its reports. The output is complete
 * only after the final Commit, so an error on the way simply returns.
 */
#include "dataset/rank_directory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include "data/local_files.h"
#include "data/nearest_table.h"
#include "data/path_text.h"
#include "data/safe_save.h"
#include "dataset/parallel.h"
#include "dataset/png_files.h"
#include "imaging/candidate_ranking.h"
#include "imaging/image_assets.h"

namespace tb::dataset {

namespace {

using Clock = std::chrono::steady_clock;

// Tiles loaded and ranked together: their images, lists and encoded lists
// (about 30 KB a tile at 64 px) are what the ranking holds besides the
// candidates, and a block keeps both threads busy for far longer than it
// takes to start them.
constexpr size_t kTilesPerBlock = 256;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool IsSet(const std::atomic<bool>* flag) {
  return flag && flag->load();
}

Failure Stopped() {
  return Failure{Error::Cancelled, "stopped by the user"};
}

}  // namespace

std::vector<uint8_t> EncodeNearest(std::span<const uint16_t> lists) {
  std::vector<uint8_t> bytes(lists.size() * 2);
  for (size_t i = 0; i < lists.size(); ++i) {
    // Split by shifts, low byte first, so the result does not depend on the machine's byte order:
    // 0x0102 becomes 02 01.
    bytes[2 * i] = static_cast<uint8_t>(lists[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(lists[i] >> 8);
  }
  return bytes;
}

namespace {

// Gives the views of tiles [first, first + count) in `views`, valid until
// the next call.
using BlockViews = std::function<Status(size_t first, size_t count, std::vector<ImageView>& views)>;

// What a ranking in blocks needs besides its tiles.
struct BlockRanking {
  // Held by reference, so the ranker must outlive the whole run; both callers keep it as a local
  // until WithProgress returns.
  const CandidateRanker& ranker;
  std::filesystem::path out;
  const std::atomic<bool>* cancel = nullptr;
  std::vector<uint16_t>* listsOut = nullptr;
  bool digest = false;
};

// Ranks `count` tiles a block at a time, each block's lists appended to the
// safe save of `out` as they are made (and kept in *listsOut when asked).
// A failure or a stop before the last block leaves `out` as it was.
Result<RankReport> RankInBlocks(const BlockRanking& r, size_t count, const BlockViews& viewsOf,
                                RankReport report) {
  // Opened before any tile is loaded or ranked, so a failure to open costs none of that work.
  auto writer = AtomicFileWriter::Open(r.out);
  if (!writer) return writer.failure();
  std::optional<Sha256> hash;
  if (r.digest) hash.emplace();
  // Four lists per tile, each with room for every candidate: 1068 candidates give 4272 values, or
  // 8544 bytes once encoded.
  const size_t perTile = 4 * r.ranker.candidateCount();
  if (r.listsOut) r.listsOut->assign(count * perTile, 0);
  std::vector<uint16_t> block;
  std::vector<ImageView> views;
  for (size_t first = 0; first < count; first += kTilesPerBlock) {
    if (IsSet(r.cancel)) return Stopped();
    // The last block may be short: 600 tiles go as 256, 256 and 88.
    const size_t n = std::min(kTilesPerBlock, count - first);
    auto start = Clock::now();
    if (auto s = viewsOf(first, n, views); !s) return s.failure();
    report.loadSeconds += SecondsSince(start);

    start = Clock::now();
    std::span<uint16_t> lists;
    if (r.listsOut) {
      // Ranks straight into the caller's vector at this block's place; without one, a single
      // buffer is reused and only one block of lists is held.
      lists = std::span(*r.listsOut).subspan(first * perTile, n * perTile);
    } else {
      block.resize(n * perTile);
      lists = block;
    }
    if (!r.ranker.Rank(views, lists)) {
      // Rank returns false both for a stop and for unusable images, so the flag is what tells the
      // two apart.
      if (IsSet(r.cancel)) return Stopped();
      return Failure{Error::BadValue, "images missing or of different sizes"};
    }
    report.rankSeconds += SecondsSince(start);

    start = Clock::now();
    const std::vector<uint8_t> bytes = EncodeNearest(lists);
    // Takes the same bytes in the same order as the file, so the digest needs no second read.
    if (hash) hash->Update(bytes);
    if (auto s = writer.value().Append(bytes); !s) return s.failure();
    report.writeSeconds += SecondsSince(start);
  }
  const auto start = Clock::now();
  if (hash) {
    auto digest = hash->Finish();
    if (!digest) return digest.failure();
    report.sha256 = digest.value();
  }
  if (auto s = writer.value().Commit(); !s) return s.failure();
  report.writeSeconds += SecondsSince(start);
  return report;
}

// Runs `work` (which fills `result`) while the calling thread reports.
Result<RankReport> WithProgress(const std::function<Result<RankReport>()>& work,
                                const std::atomic<size_t>& done, size_t total,
                                const ProgressCallback& progress) {
  // A placeholder until the worker assigns the real result. No lock is needed, because
  // RunWithProgress joins the worker before it returns and the result is read only after that.
  Result<RankReport> result = Failure{Error::Cancelled, "not run"};
  RunWithProgress([&] { result = work(); }, done, total, progress, "ranking");
  return result;
}

}  // namespace

Result<RankReport> RankAndWrite(std::span<const ImageView> candidates,
                                std::span<const ImageView> tiles, const std::filesystem::path& out,
                                unsigned threads, const ProgressCallback& progress,
                                const std::string& kernel, std::vector<uint16_t>* listsOut,
                                const std::atomic<bool>* cancel) {
  RankReport report;
  report.tiles = tiles.size();
  report.side = candidates.empty() ? 0 : candidates[0].width;
  report.threads = WorkerCount(threads);
  report.kernel = kernel.empty() ? RankingKernelName() : kernel;

  const auto start = Clock::now();
  std::atomic<size_t> done{0};
  RankingOptions options;
  options.threads = report.threads;
  options.progress = &done;
  options.kernel = kernel;
  if (cancel) options.stop = [cancel] { return cancel->load(); };
  const CandidateRanker ranker(candidates, options);
  if (!ranker.ok()) return Failure{Error::BadValue, "images missing or of different sizes"};
  // Building the ranker counts as ranking time. RankInBlocks receives a copy of this report and
  // adds each block's seconds to it.
  report.rankSeconds = SecondsSince(start);

  const BlockViews viewsOf = [&](size_t first, size_t count, std::vector<ImageView>& views) {
    // Hands on the caller's own views, so the tiles' images must stay alive until the ranking
    // returns.
    views.assign(tiles.begin() + ptrdiff_t(first), tiles.begin() + ptrdiff_t(first + count));
    return Ok();
  };
  return WithProgress(
      [&] {
        return RankInBlocks({ranker, out, cancel, listsOut}, tiles.size(), viewsOf, report);
      },
      done, tiles.size() * 4, progress);
}

Result<RankReport> RankDirectory(const std::filesystem::path& dir, const RankDirectoryOptions& o) {
  // Also guards the subtraction below, which is unsigned and would wrap if first were above last.
  if (o.first > o.last || o.last > kLastTile)
    return Failure{Error::BadValue, "tile range " + std::to_string(o.first) + "-" +
                                        std::to_string(o.last) + " (tiles are 0-8700)"};
  const bool full = o.first == 0 && o.last == kLastTile;
  if (!full && o.out.empty())
    return Failure{Error::BadValue, "a partial range is written with --out, never to nearest.bin"};
  const std::filesystem::path out = o.out.empty() ? dir / kNearestFile : o.out;

  RankReport report;
  // Both ends are included, hence the 1: tiles 0 to 8700 make 8701.
  report.tiles = size_t(o.last - o.first) + 1;
  report.threads = WorkerCount(o.threads);
  report.kernel = o.kernel.empty() ? RankingKernelName() : o.kernel;

  auto start = Clock::now();
  KeepFreedMemory();  // thousands of PNG decodes, each with its own buffers
  std::atomic<size_t> done{0};
  RankingOptions options;
  options.threads = report.threads;
  options.progress = &done;
  options.kernel = o.kernel;
  if (o.cancel) options.stop = [cancel = o.cancel] { return cancel->load(); };
  // Optional so that it can be built inside the block below and still outlive the images loaded
  // there.
  std::optional<CandidateRanker> ranker;
  {
    // The candidates' images are needed only until the ranker has laid
    // them out.
    std::vector<RgbImage> candidates(kCandidateCount), masks(kMaskCount);
    AssetReport assets = LoadImageAssets(dir, std::span<RgbImage, kCandidateCount>(candidates),
                                         std::span<RgbImage, kMaskCount>(masks));
    // Only problems with the source tiles stop the run. The masks are loaded by the same call but
    // play no part in the ranking, so their problems are passed over. rfind from position 0 tests
    // the prefix alone.
    for (const auto& problem : assets.problems)
      if (problem.rfind("original_tiles/", 0) == 0) return Failure{Error::NotFound, problem};
    if (assets.side == 0) return Failure{Error::NotFound, PathText(dir / "original_tiles")};
    report.side = assets.side;
    report.loadSeconds = SecondsSince(start);
    start = Clock::now();
    std::vector<ImageView> candidateViews(kCandidateCount);
    for (size_t c = 0; c < kCandidateCount; ++c) candidateViews[c] = candidates[c].view();
    ranker.emplace(candidateViews, options);
    if (!ranker->ok()) return Failure{Error::BadValue, "images missing or of different sizes"};
    report.rankSeconds = SecondsSince(start);
  }

  // Declared outside the callback because the views it gives out point into these images, which
  // must last until the block has been ranked. The callback runs for one block at a time, so they
  // need no lock.
  std::vector<RgbImage> tiles;
  std::vector<std::string> errors;
  const BlockViews load = [&](size_t first, size_t count, std::vector<ImageView>& views) -> Status {
    tiles.clear();  // the last block's images go before this one's come
    tiles.resize(count);
    errors.assign(count, {});
    // Each item writes only its own slots in tiles and errors, so the threads share nothing but
    // the counter. No progress callback is passed, since the calling thread already reports from
    // done.
    ParallelFor(count, o.threads, [&](size_t i) {
      if (IsSet(o.cancel)) return;  // the rest stay unread
      auto img = LoadTargetImage(dir, o.first + uint32_t(first + i), report.side);
      if (img)
        tiles[i] = std::move(img).value();
      else
        errors[i] = img.failure().detail;
      // Relaxed order is enough: the counter is only shown as progress, and the images are read
      // after ParallelFor has joined its threads.
      done.fetch_add(1, std::memory_order_relaxed);
    });
    // Must come before the views are made: tiles skipped by a stop are empty images with no error
    // text, and would pass the check below.
    if (IsSet(o.cancel)) return Stopped();
    // Scanned in tile order, so among the errors recorded the lowest tile is reported, whichever
    // thread failed first.
    for (const auto& e : errors)
      if (!e.empty()) return Failure{Error::NotFound, e};
    views.resize(count);
    for (size_t i = 0; i < count; ++i) views[i] = tiles[i].view();
    return Ok();
  };
  BlockRanking r{*ranker, out, o.cancel};
  r.digest = o.digest;
  // For the full range the total is 8701 * 5 = 43505.
  return WithProgress([&] { return RankInBlocks(r, report.tiles, load, report); }, done,
                      report.tiles * 5, o.progress);
}

}  // namespace tb::dataset
