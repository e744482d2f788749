// Uploads with true scores for the reliability tests and the soak: random
// breakdowns of tiles that have targets, scored by the same verifier the
// server uses, so the server accepts every one that improves its tile.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "data/record_table.h"
#include "server/score_verifier.h"

namespace tb::reliability {

struct TileUpload {
  uint32_t tile = 0;
  TileRecord record;
};

class UploadWorkload {
 public:
  // Tiles 0..lastTile are used (they must have targets).
  UploadWorkload(std::shared_ptr<const server::ScoreVerifier> verifier, uint32_t lastTile);

  // A random breakdown of the tile with its true score.
  TileRecord RandomRecord(uint32_t tile, std::mt19937& rng) const;
  // `count` records on random tiles (one per tile), the rest of the table
  // empty.
  std::vector<TileUpload> RandomUpload(size_t count, std::mt19937& rng) const;
  static RecordTable TableOf(const std::vector<TileUpload>& records);

  const server::ScoreVerifier& verifier() const { return *verifier_; }

 private:
  std::shared_ptr<const server::ScoreVerifier> verifier_;
  uint32_t lastTile_;
};

// The fixture dataset with targets for tiles 0..lastTarget in dir, and the
// verifier loaded from it.
std::shared_ptr<const server::ScoreVerifier> WriteDataset(const std::filesystem::path& dir,
                                                          uint32_t lastTarget);

}  // namespace tb::reliability
