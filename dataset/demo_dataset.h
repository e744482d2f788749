// A complete synthetic working directory: source tiles, masks, 8701 unique
// tiles made from known breakdowns, the ranking (nearest.bin) and the true
// breakdowns (truth.bin, every score 0). Deterministic for a given seed.
// With noise N, every channel of every unique tile is moved by up to +-N
// after composing (clamped to 0..255), and truth.bin holds each true
// breakdown's score against the noisy tile. With the palette, every unique
// tile is then stored as a 256-colour image would keep it, and truth.bin is
// scored against that. The source tiles are drawn by the generator, or cut
// from the art of a folder (see source_cells.h).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

#include "data/progress.h"
#include "data/result.h"
#include "data/tile_record.h"
#include "dataset/palette_quantiser.h"
#include "dataset/rank_directory.h"
#include "dataset/source_cells.h"
#include "imaging/image_view.h"
#include "imaging/layer_order.h"

namespace tb::dataset {

inline constexpr const char* kTruthFile = "truth.bin";
inline constexpr int kMaxDemoNoise = 127;

struct DemoOptions {
  int side = 64;
  uint64_t seed = 1;
  int noise = 0;         // 0..kMaxDemoNoise
  bool palette = false;  // store the tiles with at most 256 colours each
  PaletteQuantiser quantiser = PaletteQuantiser::ImageQuant;  // which chooses the colours
  // A folder of PNG and BMP sheets to cut the source tiles from; empty:
  // the generator's textures.
  std::filesystem::path sources;
  unsigned threads = 0;       // 0: all cores
  ProgressCallback progress;  // empty: no reports
};

// How tile `tile` is built: layer count, masks, and the candidate in each
// slot that a layer takes (unused slots hold 0).
struct DemoBreakdown {
  unsigned sel = 0;  // layer count - 1
  std::array<MaskDescriptor, 3> masks{};
  LayerOrderResult order;
  std::array<uint16_t, 4> slotCandidates{};
};

// The breakdown of a tile; `attempt` > 0 draws again when an earlier
// attempt gave a tile that already exists.
DemoBreakdown DrawBreakdown(uint64_t seed, uint32_t tile, unsigned attempt);

struct DemoReport {
  std::array<size_t, 4> layerCounts{};  // tiles with 1..4 layers
  size_t redraws = 0;                   // tiles drawn again to stay unique
  CellTally sourceCells;                // with sources: what the sheets gave
  size_t distinctCells = 0;             // with sources: cells fit to be one
  double assetSeconds = 0;              // source tiles and masks
  double composeSeconds = 0;
  double writeSeconds = 0;  // the unique tiles' files
  double truthSeconds = 0;
  RankReport rank;
  double totalSeconds = 0;
};

// The deterministic noise of tile t: each byte moved by -noise..+noise.
void AddNoise(RgbImage& tile, int noise, uint64_t seed, uint32_t t);

Result<DemoReport> GenerateDemoDataset(const std::filesystem::path& dir,
                                       const DemoOptions& options);

}  // namespace tb::dataset
