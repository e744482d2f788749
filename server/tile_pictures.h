// The dashboard's tile pictures as PNG bytes: each tile's target, and the
// composite of its best record. Both are made once and kept; a composite
// is made again only when the tile's best has changed since.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "data/tile_record.h"
#include "server/score_verifier.h"

namespace tb::server {

class TilePictures {
 public:
  // Kept bytes beyond which the cache starts afresh; a bound on memory
  // whatever the size of the tiles.
  static constexpr size_t kDefaultBudget = 64u << 20;

  explicit TilePictures(std::shared_ptr<const ScoreVerifier> verifier,
                        size_t budgetBytes = kDefaultBudget);

  using Png = std::shared_ptr<const std::string>;
  // nullptr when the tile has no target image.
  Png Target(uint32_t tile) const;
  // The composite of `best`, the tile's current best; nullptr when it
  // cannot be made (an image it needs is missing).
  Png Composite(uint32_t tile, const TileRecord& best) const;

  // Pictures made so far (not served from the cache); for tests.
  uint64_t made() const;

 private:
  struct Entry {
    TileRecord record;  // composites only: the record they show
    Png png;
  };
  using Cache = std::unordered_map<uint32_t, Entry>;
  void Keep(Cache& cache, uint32_t tile, Entry entry) const;

  std::shared_ptr<const ScoreVerifier> verifier_;
  size_t budget_;
  mutable std::mutex mutex_;
  mutable Cache targets_, composites_;
  mutable size_t kept_ = 0;
  mutable uint64_t made_ = 0;
};

}  // namespace tb::server
