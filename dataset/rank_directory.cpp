#include "dataset/rank_directory.h"

#include <atomic>
#include <chrono>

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
    bytes[2 * i] = static_cast<uint8_t>(lists[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(lists[i] >> 8);
  }
  return bytes;
}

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

  auto start = Clock::now();
  std::atomic<size_t> done{0};
  RankingOptions options;
  options.threads = report.threads;
  options.progress = &done;
  options.kernel = kernel;
  if (cancel) options.stop = [cancel] { return cancel->load(); };
  std::vector<uint16_t> lists;
  RunWithProgress([&] { lists = RankCandidates(candidates, tiles, options); }, done,
                  tiles.size() * 4, progress, "ranking");
  report.rankSeconds = SecondsSince(start);
  if (lists.size() != tiles.size() * 4 * candidates.size()) {
    if (IsSet(cancel)) return Stopped();
    return Failure{Error::BadValue, "images missing or of different sizes"};
  }

  start = Clock::now();
  if (auto st = SaveFileAtomically(out, EncodeNearest(lists)); !st) return st.failure();
  report.writeSeconds = SecondsSince(start);
  if (listsOut) *listsOut = std::move(lists);
  return report;
}

Result<RankReport> RankDirectory(const std::filesystem::path& dir, const RankDirectoryOptions& o) {
  if (o.first > o.last || o.last > kLastTile)
    return Failure{Error::BadValue, "tile range " + std::to_string(o.first) + "-" +
                                        std::to_string(o.last) + " (tiles are 0-8700)"};
  const bool full = o.first == 0 && o.last == kLastTile;
  if (!full && o.out.empty())
    return Failure{Error::BadValue, "a partial range is written with --out, never to nearest.bin"};
  const std::filesystem::path out = o.out.empty() ? dir / kNearestFile : o.out;

  auto start = Clock::now();
  KeepFreedMemory();  // thousands of PNG decodes, each with its own buffers
  std::vector<RgbImage> candidates(kCandidateCount), masks(kMaskCount);
  AssetReport assets = LoadImageAssets(dir, std::span<RgbImage, kCandidateCount>(candidates),
                                       std::span<RgbImage, kMaskCount>(masks));
  for (const auto& problem : assets.problems)
    if (problem.rfind("original_tiles/", 0) == 0) return Failure{Error::NotFound, problem};
  if (assets.side == 0) return Failure{Error::NotFound, PathText(dir / "original_tiles")};

  const size_t count = size_t(o.last - o.first) + 1;
  std::vector<RgbImage> tiles(count);
  std::vector<std::string> errors(count);
  ParallelFor(
      count, o.threads,
      [&](size_t i) {
        if (IsSet(o.cancel)) return;  // the rest stay unread
        auto img = LoadTargetImage(dir, o.first + uint32_t(i), assets.side);
        if (img)
          tiles[i] = std::move(img).value();
        else
          errors[i] = img.failure().detail;
      },
      o.progress, "loading tiles");
  if (IsSet(o.cancel)) return Stopped();
  for (const auto& e : errors)
    if (!e.empty()) return Failure{Error::NotFound, e};
  const double loadSeconds = SecondsSince(start);

  std::vector<ImageView> candidateViews(kCandidateCount), tileViews(count);
  for (size_t c = 0; c < kCandidateCount; ++c) candidateViews[c] = candidates[c].view();
  for (size_t i = 0; i < count; ++i) tileViews[i] = tiles[i].view();
  auto report = RankAndWrite(candidateViews, tileViews, out, o.threads, o.progress, o.kernel,
                             nullptr, o.cancel);
  if (report) report.value().loadSeconds = loadSeconds;
  return report;
}

}  // namespace tb::dataset
