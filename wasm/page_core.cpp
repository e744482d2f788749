#include "wasm/page_core.h"

#include <string>
#include <utility>

#include "imaging/image_ops.h"
#include "imaging/pixel_kernels.h"
#include "solver/solver.h"

namespace tb::page {

namespace {

// The RGBA form of an image of the assets' size; empty for any other.
RgbaPixels ToRgba(ImageView image, int side) {
  if (image.empty() || image.width != side || image.height != side) return {};
  RgbaPixels out(image.pixels() * 4);
  for (size_t i = 0, n = image.pixels(); i < n; ++i) {
    out[4 * i] = image.rgb[3 * i];
    out[4 * i + 1] = image.rgb[3 * i + 1];
    out[4 * i + 2] = image.rgb[3 * i + 2];
    out[4 * i + 3] = 255;
  }
  return out;
}

// A tile's rows as the page hands them over: every entry must be a
// candidate, as a checked ranking's are.
Status CheckRows(TileRows rows) {
  for (uint16_t c : rows)
    if (c >= kCandidateCount)
      return Failure{Error::BadValue, "a ranking entry of " + std::to_string(c)};
  return Ok();
}

}  // namespace

AssetReport PageCore::Init(int side,
                           std::span<const std::span<const uint8_t>, kSourceTileCount> sources,
                           std::span<const std::span<const uint8_t>, kMaskFileCount> masks) {
  ranker_.reset();
  prepared_ = std::make_unique<solver::PreparedCache>();
  std::vector<std::pair<std::string, std::span<const uint8_t>>> files;
  files.reserve(kSourceTileCount + kMaskFileCount);
  for (unsigned s = 0; s < kSourceTileCount; ++s) files.emplace_back(SourceTilePath(s), sources[s]);
  for (unsigned shape = 0, k = 0; shape < kMaskShapes; ++shape)
    for (unsigned n = 1; n <= 4; ++n, ++k) files.emplace_back(MaskFilePath(shape, n), masks[k]);
  const AssetImageReader read = [&files](const std::string& name) {
    for (const auto& [path, bytes] : files)
      if (path == name) return DecodeImageQuietly(bytes);
    return RgbImage();
  };
  report_ = MakeImageAssets(read, std::span<RgbImage, kCandidateCount>(candidates_),
                            std::span<RgbImage, kMaskCount>(masks_));
  views_ = ViewsOf(std::span<const RgbImage, kCandidateCount>(candidates_),
                   std::span<const RgbImage, kMaskCount>(masks_));
  candidatesComplete_ = report_.side != 0;
  for (const auto& problem : report_.problems)
    if (problem.rfind("original_tiles/", 0) == 0) candidatesComplete_ = false;
  if (side != 0 && report_.side != 0 && side != report_.side)
    report_.problems.push_back("the dataset's tiles are " + std::to_string(side) + "x" +
                               std::to_string(side) + ", its source tiles and masks " +
                               std::to_string(report_.side) + "x" + std::to_string(report_.side));
  return report_;
}

Result<RgbImage> PageCore::Target(uint32_t tile, std::span<const uint8_t> png) const {
  return CheckTargetImage(tile, DecodeImageQuietly(png), report_.side);
}

Result<RenderResult> PageCore::Render(uint32_t tile, TileRows rows, const TileRecord& record,
                                      std::span<const uint8_t> targetPng, uint8_t threshold) const {
  if (auto s = CheckRows(rows); !s) return s.failure();
  RenderResult out;
  out.side = report_.side;
  out.layers = ResolveTileLayers(rows, record);
  const auto target = Target(tile, targetPng);
  const ImageView targetView = target ? target.value().view() : ImageView{};
  // The window's pictures: the composite of the layers that are there, each
  // slot's candidate, and its difference map against the target.
  const RgbImage composite = ComposeTile(out.layers, views_);
  if (target && TileAssetsPresent(out.layers, views_)) {
    out.score = ScorePixels(composite.view(), targetView);
    out.scored = out.score != EmptyScore;
  }
  out.target = ToRgba(targetView, out.side);
  out.composite = ToRgba(composite.view(), out.side);
  for (unsigned q = 0; q < 4; ++q) {
    const ImageView slot = views_.candidates[out.layers.slotCandidates[q]];
    out.slots[q] = ToRgba(slot, out.side);
    uint32_t unused = 0;
    const RgbImage map = DifferenceMap(targetView, slot, threshold, unused);
    out.maps[q] = ToRgba(map.view(), out.side);
  }
  if (!out.scored) out.score = EmptyScore;
  return out;
}

Result<SolveResult> PageCore::Solve(uint32_t tile, TileRows rows, const TileRecord& start,
                                    std::span<const uint8_t> targetPng, uint32_t effort,
                                    uint64_t seed, solver::Keep keep) {
  if (report_.side == 0 || !prepared_)
    return Failure{Error::NotFound, "no usable source tiles or masks"};
  if (tile > kLastTile) return Failure{Error::BadValue, "tile " + std::to_string(tile)};
  if (auto s = CheckRows(rows); !s) return s.failure();
  if (effort == 0) return Failure{Error::BadValue, "the effort must be at least 1"};
  auto target = Target(tile, targetPng);
  if (!target) return target.failure();
  // As `tilebreaker-cli solve` searches each tile (solver::SolveTiles).
  solver::SolveOptions options;
  options.effort = effort;
  options.seed = seed;
  options.prepared = prepared_.get();
  options.constraints = solver::KeptFrom(start, keep);
  const solver::SolveResult r =
      solver::SolveTile(rows, views_, target.value().view(), tile, start, options);
  return SolveResult{r.record, r.improved, r.evaluations};
}

Status PageCore::Rank(uint32_t first, std::span<const std::span<const uint8_t>> targetPngs,
                      std::span<uint16_t> out) {
  if (first > kLastTile || targetPngs.size() > kTileCount - first)
    return Failure{Error::BadValue, "tiles past " + std::to_string(kLastTile)};
  if (out.size() != targetPngs.size() * kTileRowEntries)
    return Failure{Error::BadValue, "the lists' room does not fit the tiles"};
  if (!candidatesComplete_) return Failure{Error::NotFound, "source tiles are missing"};
  if (!ranker_) {
    std::vector<ImageView> candidates(kCandidateCount);
    for (size_t c = 0; c < kCandidateCount; ++c) candidates[c] = views_.candidates[c];
    ranker_ = std::make_unique<CandidateRanker>(candidates);
    if (!ranker_->ok()) {
      ranker_.reset();
      return Failure{Error::BadValue, "images missing or of different sizes"};
    }
  }
  std::vector<RgbImage> tiles;
  tiles.reserve(targetPngs.size());
  for (size_t i = 0; i < targetPngs.size(); ++i) {
    auto image = Target(first + uint32_t(i), targetPngs[i]);
    if (!image) return image.failure();
    tiles.push_back(std::move(image).value());
  }
  std::vector<ImageView> views(tiles.size());
  for (size_t i = 0; i < tiles.size(); ++i) views[i] = tiles[i].view();
  if (!ranker_->Rank(views, out))
    return Failure{Error::BadValue, "images missing or of different sizes"};
  return Ok();
}

}  // namespace tb::page
