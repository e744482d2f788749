// nearest.bin from a working directory: loads the source tiles (as the 1068
// candidates) and the unique tiles, ranks them and writes the table safely.
// The tiles go a block at a time (loaded, ranked, their lists appended to
// the file being saved, then freed), so that the memory held is the
// candidates and one block whatever the number of tiles.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/progress.h"
#include "data/result.h"
#include "data/sha256.h"
#include "data/tile_record.h"
#include "imaging/image_view.h"

namespace tb::dataset {

struct RankReport {
  size_t tiles = 0;
  int side = 0;
  unsigned threads = 0;
  std::string kernel;
  // Summed over the blocks.
  double loadSeconds = 0;  // reading the images
  double rankSeconds = 0;  // distances and sorting
  double writeSeconds = 0;
  // The SHA-256 of the file written, when asked for.
  std::optional<Sha256Digest> sha256;
};

struct RankDirectoryOptions {
  unsigned threads = 0;  // 0: all cores
  uint32_t first = 0;    // unique tiles ranked: [first, last]
  uint32_t last = kLastTile;
  // Where the lists go; empty: <dir>/nearest.bin, which needs the full
  // range. A partial range writes the lists of its tiles only, from `first`.
  std::filesystem::path out;
  // One step, "ranking": a tile read counts one, the ranking of its four
  // quadrants four (about their shares of the time), so done ends at 5
  // times the tiles. Empty: no reports.
  ProgressCallback progress;
  std::string kernel;   // empty: the fastest
  bool digest = false;  // hash the file as it is written (RankReport::sha256)
  // Stops the work (Cancelled, nothing written) between blocks of tiles,
  // while they load and while they are ranked. Once every tile is ranked
  // the lists are written all the same.
  const std::atomic<bool>* cancel = nullptr;
};

Result<RankReport> RankDirectory(const std::filesystem::path& dir,
                                 const RankDirectoryOptions& options);

// Ranks images already in memory and writes the lists to `out`; keeps them
// in *lists as well when it is not null. `cancel` as in RankDirectoryOptions;
// the progress is step "ranking", the tiles' slots ranked (4 per tile).
Result<RankReport> RankAndWrite(std::span<const ImageView> candidates,
                                std::span<const ImageView> tiles, const std::filesystem::path& out,
                                unsigned threads, const ProgressCallback& progress,
                                const std::string& kernel = {},
                                std::vector<uint16_t>* lists = nullptr,
                                const std::atomic<bool>* cancel = nullptr);

// The lists as little-endian 16-bit values, the layout of nearest.bin.
std::vector<uint8_t> EncodeNearest(std::span<const uint16_t> lists);

}  // namespace tb::dataset
