#include "dataset/demo_dataset.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "data/local_files.h"
#include "data/nearest_table.h"
#include "data/path_text.h"
#include "data/record_table.h"
#include "data/safe_save.h"
#include "dataset/masks.h"
#include "dataset/palette_quantiser.h"
#include "dataset/parallel.h"
#include "dataset/png_files.h"
#include "dataset/prng.h"
#include "dataset/terrain.h"
#include "imaging/candidate_ranking.h"
#include "imaging/image_assets.h"
#include "imaging/tile_composite.h"

namespace tb::dataset {

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Share of tiles with 1, 2, 3 and 4 layers, in percent. A real tile set
// has many plain tiles and simple transitions.
constexpr uint32_t kLayerPercent[4] = {9, 39, 30, 22};

// Returns the layer count less one, by taking the shares off a roll of 0..99 in turn. A roll of 50
// is not below 9 (41 left), not below 39 (2 left), but below 30: the result is 2, three layers.
// What is left after three shares falls to 3.
unsigned DrawLayerCount(Rng& rng) {
  uint32_t roll = rng.below(100);
  for (unsigned sel = 0; sel < 3; ++sel) {
    if (roll < kLayerPercent[sel]) return sel;
    roll -= kLayerPercent[sel];
  }
  return 3;
}

// 64-bit FNV-1a over the pixel bytes. It only picks the tiles worth comparing; the pixels
// themselves decide, so a collision causes no redraw.
uint64_t PixelHash(const RgbImage& img) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t b : img.rgb) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

TileLayers LayersOf(const DemoBreakdown& b) {
  TileLayers t;
  t.sel = b.sel;
  t.order = b.order;
  t.slotCandidates = b.slotCandidates;
  // maskIndex() is at most 2 * 32 + 31 = 95, so it fits a byte.
  for (unsigned k = 0; k < 3; ++k) t.maskIndices[k] = uint8_t(b.masks[k].maskIndex());
  return t;
}

// Position of `candidate` in a ranking list.
uint16_t RankOf(std::span<const uint16_t> list, uint16_t candidate) {
  auto it = std::find(list.begin(), list.end(), candidate);
  return uint16_t(it - list.begin());
}

// `cells`: the source tiles cut from art, or empty for the generator's.
Status WriteAssets(const fs::path& dir, const DemoOptions& o, const std::vector<RgbImage>& cells) {
  // One job per file: 267 source tiles, then 12 masks (3 shapes of 4 sets). Each job writes only
  // its own element, so no lock is needed, and the failure returned is the one with the lowest
  // index.
  std::vector<Status> results(kSourceTileCount + 12, Ok());
  ParallelFor(
      results.size(), o.threads,
      [&](size_t i) {
        if (i < kSourceTileCount) {
          auto s = unsigned(i);
          results[i] = SavePng(dir / SourceTilePath(s),
                               cells.empty() ? MakeTerrainTile(s, o.side, o.seed) : cells[s]);
        } else {
          // Job 272 is mask 5: shape 1, set 1. The file path gets set + 1, here 2.
          unsigned shape = unsigned(i - kSourceTileCount) / 4,
                   set = unsigned(i - kSourceTileCount) % 4;
          results[i] =
              SavePng(dir / MaskFilePath(shape, set + 1), MakeDemoMask(shape, set, o.side, o.seed));
        }
      },
      o.progress, "source tiles and masks");
  for (auto& r : results)
    if (!r) return r;
  return Ok();
}

}  // namespace

DemoBreakdown DrawBreakdown(uint64_t seed, uint32_t tile, unsigned attempt) {
  // Each tile and attempt gets a generator of its own, so a breakdown can be drawn on any thread,
  // in any order, with the same result.
  Rng rng(Hash64(seed, 0xB4EA7D0, tile, attempt));
  DemoBreakdown b;
  b.sel = DrawLayerCount(rng);
  // sel layers beyond the first, and one mask for each; the other masks stay zero.
  for (unsigned k = 0; k < b.sel; ++k) {
    b.masks[k].setShape(rng.below(3));
    b.masks[k].setSetVariant(rng.below(8));
    b.masks[k].setRotation(rng.below(4));
  }
  b.order = EstimateLayerOrder(b.sel, b.masks);
  // Each layer is a different source tile, in any rotation, in the slot the
  // layer order gives it.
  std::array<unsigned, 4> sources{};
  for (unsigned layer = 0; layer <= b.sel; ++layer) {
    unsigned s;
    // Draws until the source differs from those of the earlier layers. For layer 0 the searched
    // range is empty, so the first draw stands.
    do {
      s = rng.below(kSourceTileCount);
    } while (std::find(sources.begin(), sources.begin() + layer, s) != sources.begin() + layer);
    sources[layer] = s;
    const auto slot = size_t(b.order.layerQuadrant[layer]);
    // Four candidates for each source tile, one per rotation: source 10 in rotation 3 is candidate
    // 43. The highest is 4 * 266 + 3 = 1067.
    b.slotCandidates[slot] = uint16_t(4 * s + rng.below(4));
  }
  return b;
}

void AddNoise(RgbImage& tile, int noise, uint64_t seed, uint32_t t) {
  const auto span = uint32_t(2 * noise + 1);
  for (size_t i = 0; i < tile.rgb.size(); ++i) {
    const int delta = int(Hash64(seed, 0x9015E, t, i) % span) - noise;
    // Without the clamp, 254 + 2 would wrap to 0 in a byte.
    tile.rgb[i] = uint8_t(std::clamp(int(tile.rgb[i]) + delta, 0, 255));
  }
}

Result<DemoReport> GenerateDemoDataset(const fs::path& dir, const DemoOptions& o) {
  if (o.noise < 0 || o.noise > kMaxDemoNoise)
    return Failure{Error::BadValue, "noise " + std::to_string(o.noise) + " (0.." +
                                        std::to_string(kMaxDemoNoise) + ")"};
  if (o.side < 2 || o.side > kMaxRankedSide)
    return Failure{Error::BadValue, "tile size " + std::to_string(o.side) + " (2.." +
                                        std::to_string(kMaxRankedSide) + ")"};
  if (o.palette && !PaletteQuantiserAvailable(o.quantiser))
    return Failure{Error::BadValue, "--palette " + std::string(QuantiserName(o.quantiser)) +
                                        ": 256-colour quantisation is not available in this build"};
  DemoReport report;
  const auto begin = Clock::now();
  // The art is read first, so that a folder that cannot give the sources
  // stops the run before anything is written.
  std::vector<RgbImage> cells;
  if (!o.sources.empty()) {
    auto cut = CutSourceCells(o.sources, o.side);
    if (!cut) return cut.failure();
    const CellTally& n = cut.value().tally;
    report.sourceCells = n;
    report.distinctCells = cut.value().cells.size();
    if (report.distinctCells < kSourceTileCount)
      return Failure{
          Error::BadValue,
          "--sources " + PathText(o.sources) + ": " + std::to_string(report.distinctCells) +
              " distinct cells of " + std::to_string(o.side) + "x" + std::to_string(o.side) +
              " px where " + std::to_string(kSourceTileCount) + " are needed (" +
              std::to_string(n.images) + " images, " + std::to_string(n.cells) +
              " cells: " + std::to_string(n.flat) + " flat, " + std::to_string(n.symmetric) +
              " unchanged by a half turn, " + std::to_string(n.repeats) + " repeats)"};
    cells = std::move(cut.value().cells);
    cells.resize(kSourceTileCount);
  }
  KeepFreedMemory();
  std::error_code ec;
  for (const char* sub : {"original_tiles", "original_masks", "unical"}) {
    fs::create_directories(dir / sub, ec);
    if (ec) return Failure{Error::WriteFailed, PathText(dir / sub) + ": " + ec.message()};
  }

  // Source tiles and masks first; the tiles are then composed from them as
  // the tool itself reads them back (rotations and inversions included).
  auto start = Clock::now();
  if (auto st = WriteAssets(dir, o, cells); !st) return st.failure();
  cells.clear();
  auto candidates = std::make_unique<std::vector<RgbImage>>(kCandidateCount);
  auto masks = std::make_unique<std::vector<RgbImage>>(kMaskCount);
  AssetReport assets = LoadImageAssets(dir, std::span<RgbImage, kCandidateCount>(*candidates),
                                       std::span<RgbImage, kMaskCount>(*masks));
  if (!assets.problems.empty()) return Failure{Error::ReadFailed, assets.problems.front()};
  const AssetViews views = ViewsOf(std::span<const RgbImage, kCandidateCount>(*candidates),
                                   std::span<const RgbImage, kMaskCount>(*masks));
  report.assetSeconds = SecondsSince(start);

  // Every tile is its breakdown's composite. Drawn in parallel; duplicates
  // are then drawn again one by one, in tile order, so the result does not
  // depend on the threads.
  start = Clock::now();
  std::vector<DemoBreakdown> breakdowns(kTileCount);
  std::vector<RgbImage> tiles(kTileCount);
  {
    ParallelFor(
        kTileCount, o.threads,
        [&](size_t t) {
          breakdowns[t] = DrawBreakdown(o.seed, uint32_t(t), 0);
          tiles[t] = ComposeTile(LayersOf(breakdowns[t]), views);
        },
        o.progress, "composing tiles");
  }
  std::unordered_multimap<uint64_t, uint32_t> seen;
  auto known = [&](const RgbImage& img, uint64_t h) {
    auto [a, b] = seen.equal_range(h);
    return std::any_of(a, b, [&](const auto& e) { return tiles[e.second].rgb == img.rgb; });
  };
  for (uint32_t t = 0; t < kTileCount; ++t) {
    uint64_t h = PixelHash(tiles[t]);
    for (unsigned attempt = 1; known(tiles[t], h); ++attempt) {
      breakdowns[t] = DrawBreakdown(o.seed, t, attempt);
      tiles[t] = ComposeTile(LayersOf(breakdowns[t]), views);
      h = PixelHash(tiles[t]);
      ++report.redraws;
    }
    seen.emplace(h, t);
    ++report.layerCounts[breakdowns[t].sel];
  }
  // Tiles are kept unique as composed; the noise and the palette come after.
  if (o.noise > 0)
    ParallelFor(kTileCount, o.threads,
                [&](size_t t) { AddNoise(tiles[t], o.noise, o.seed, uint32_t(t)); });
  if (o.palette) {
    std::vector<Status> results(kTileCount, Ok());
    ParallelFor(
        kTileCount, o.threads,
        [&](size_t t) { results[t] = QuantiseToPalette(tiles[t], o.quantiser); }, o.progress,
        "256 colours");
    for (auto& r : results)
      if (!r) return r.failure();
  }
  report.composeSeconds = SecondsSince(start);

  start = Clock::now();
  {
    std::vector<Status> results(kTileCount, Ok());
    ParallelFor(
        kTileCount, o.threads,
        [&](size_t t) { results[t] = SavePng(dir / TargetTilePath(uint32_t(t)), tiles[t]); },
        o.progress, "writing tiles");
    for (auto& r : results)
      if (!r) return r.failure();
  }
  report.writeSeconds = SecondsSince(start);

  std::vector<ImageView> candidateViews(views.candidates.begin(), views.candidates.end());
  std::vector<ImageView> tileViews(kTileCount);
  for (uint32_t t = 0; t < kTileCount; ++t) tileViews[t] = tiles[t].view();
  std::vector<uint16_t> lists;
  auto ranked = RankAndWrite(candidateViews, tileViews, dir / kNearestFile, o.threads, o.progress,
                             {}, &lists);
  if (!ranked) return ranked.failure();
  report.rank = ranked.value();

  // The true breakdowns, with each used slot's candidate found in its list;
  // every one must score 0 by the window's own path.
  start = Clock::now();
  auto nearest = std::make_unique<NearestTable>();
  std::copy(lists.begin(), lists.end(), nearest->entries().begin());
  auto truth = std::make_unique<RecordTable>();
  for (uint32_t t = 0; t < kTileCount; ++t) {
    const DemoBreakdown& b = breakdowns[t];
    TileRecord& r = (*truth)[t];
    r = TileRecord{};
    r.setLayerCountIndex(b.sel);
    r.setPermutationIndex(unsigned(b.order.bestPermutation));
    r.masks = b.masks;
    for (unsigned q = 0; q < 4; ++q)
      if (b.order.layerOrder[q] >= 0) r.ranks[q] = RankOf(nearest->list(t, q), b.slotCandidates[q]);
    r.score = ScoreTile(ResolveTileLayers(*nearest, t, r), views, tiles[t].view());
    if (r.score != 0 && o.noise == 0 && !o.palette)
      return Failure{Error::BadValue, "tile " + std::to_string(t) + " scores " +
                                          std::to_string(r.score) + " against its own breakdown"};
  }
  if (auto st = SaveFileAtomically(dir / kTruthFile, EncodeRecordTable(*truth)); !st)
    return st.failure();
  report.truthSeconds = SecondsSince(start);
  report.totalSeconds = SecondsSince(begin);
  return report;
}

}  // namespace tb::dataset
