// The server's own copy of the dataset, used to recompute a claimed score
// with the same core path the window scores with. Everything is loaded at
// construction and read-only afterwards, so one verifier serves any number
// of threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/result.h"
#include "data/tile_record.h"
#include "imaging/image_view.h"

namespace tb {
struct Dataset;
}

namespace tb::server {

class ScoreVerifier {
 public:
  // Loads the ranking, the candidates, the masks and all 8701 unique tiles
  // of datasetDir. Fails when the ranking cannot be used or no image
  // loads; single missing images are listed in problems().
  static Result<std::shared_ptr<const ScoreVerifier>> Load(const std::filesystem::path& datasetDir);

  ~ScoreVerifier();
  ScoreVerifier(const ScoreVerifier&) = delete;
  ScoreVerifier& operator=(const ScoreVerifier&) = delete;

  // The score of the record as the window computes it for the tile;
  // EmptyScore when the tile's target is missing.
  uint32_t Score(uint32_t tile, const TileRecord& record) const;

  // The record's whole score, or nullopt when this dataset cannot give it:
  // the tile's target, or a candidate or mask one of its layers uses, is
  // missing or of another size (the composite would stop early, and its
  // score would describe fewer layers than the record holds).
  std::optional<uint32_t> FullScore(uint32_t tile, const TileRecord& record) const;

  // How likely the record is a wrong breakdown of the tile
  // (imaging/suspicion.h); nullopt when the tile's target or an image the
  // record uses is missing or of another size.
  std::optional<double> Suspicion(uint32_t tile, const TileRecord& record) const;

  // The tile's target image; an empty view when it did not load.
  ImageView Target(uint32_t tile) const;

  // The record's composite for the tile, built by the same path as its
  // score; empty when an image it needs is missing.
  RgbImage Composite(uint32_t tile, const TileRecord& record) const;

  const std::vector<std::string>& problems() const { return problems_; }
  // Common side of the dataset's tiles and masks.
  int side() const;
  uint32_t missingTargets() const { return missingTargets_; }

 private:
  ScoreVerifier();
  std::unique_ptr<Dataset> dataset_;
  std::vector<RgbImage> targets_;  // by tile; empty when it did not load
  std::vector<std::string> problems_;
  uint32_t missingTargets_ = 0;
};

}  // namespace tb::server
