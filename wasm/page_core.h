// The core as the browser page's workers use it: the assets made from the
// PNG bytes the page keeps, and a tile's view, search and ranking from the
// bytes of its target and its four lists of the ranking. One PageCore per
// worker; each call runs to its end on the calling thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/nearest_table.h"
#include "data/result.h"
#include "data/tile_record.h"
#include "imaging/candidate_ranking.h"
#include "imaging/image_assets.h"
#include "imaging/tile_composite.h"
#include "solver/kept_parts.h"
#include "solver/prepared_assets.h"

namespace tb::page {

inline constexpr size_t kMaskFileCount = 12;

// A picture as the page draws it: RGBA, alpha 255; empty when the image
// cannot be had (missing, or of another size than the assets).
using RgbaPixels = std::vector<uint8_t>;

struct RenderResult {
  TileLayers layers;
  // The composite's score against the target; EmptyScore and scored false
  // when the record cannot be scored (the target unusable, a candidate or
  // mask it uses missing).
  uint32_t score = EmptyScore;
  bool scored = false;
  int side = 0;  // every picture is side x side
  RgbaPixels target, composite;
  std::array<RgbaPixels, 4> slots, maps;
};

struct SolveResult {
  TileRecord record;
  bool improved = false;
  uint64_t evaluations = 0;
};

class PageCore {
 public:
  // The candidates and masks from the files' bytes (an empty span: the
  // file is missing): `sources` original_tiles/000.png..266.png, `masks`
  // the mask files in MaskFilePath's order (corner, diagonal, half, each
  // 1..4). `side` is the dataset's announced side (0: none); an asset side
  // that differs is reported as a problem.
  AssetReport Init(int side, std::span<const std::span<const uint8_t>, kSourceTileCount> sources,
                   std::span<const std::span<const uint8_t>, kMaskFileCount> masks);

  int side() const { return report_.side; }

  // The record's view as the window makes it, at difference-map threshold
  // `threshold` (255: graded). Fails only on rows that are not a ranking's.
  Result<RenderResult> Render(uint32_t tile, TileRows rows, const TileRecord& record,
                              std::span<const uint8_t> targetPng, uint8_t threshold) const;

  // The search `tilebreaker-cli solve` makes of the tile from `start`.
  // Fails when the target cannot be used or no asset loaded.
  Result<SolveResult> Solve(uint32_t tile, TileRows rows, const TileRecord& start,
                            std::span<const uint8_t> targetPng, uint32_t effort, uint64_t seed,
                            solver::Keep keep);

  // nearest.bin's lists of the tiles whose targets are given (tile `first`,
  // first + 1, ...) into `out`, [tile][slot][rank]. Fails when a candidate
  // is missing or a target cannot be used.
  Status Rank(uint32_t first, std::span<const std::span<const uint8_t>> targetPngs,
              std::span<uint16_t> out);

 private:
  Result<RgbImage> Target(uint32_t tile, std::span<const uint8_t> png) const;

  std::vector<RgbImage> candidates_ = std::vector<RgbImage>(kCandidateCount);
  std::vector<RgbImage> masks_ = std::vector<RgbImage>(kMaskCount);
  AssetViews views_;
  AssetReport report_;
  bool candidatesComplete_ = false;
  std::unique_ptr<solver::PreparedCache> prepared_;  // made again by each Init
  std::unique_ptr<CandidateRanker> ranker_;          // made on the first ranking
};

}  // namespace tb::page
