/*
 * Serves tile pictures from two maps that share one mutex and one byte budget. A request looks in
 * its map under the lock, builds the PNG unlocked on a miss, then locks again to count and store
 * it. A picture that cannot be made is stored as null, so the same request does not try it again
 * while the entry lasts.
 */
#include "server/tile_pictures.h"

#include "imaging/png_encode.h"

namespace tb::server {

namespace {

TilePictures::Png Shared(std::optional<std::string> bytes) {
  if (!bytes) return nullptr;
  return std::make_shared<const std::string>(std::move(*bytes));
}

}  // namespace

TilePictures::TilePictures(std::shared_ptr<const ScoreVerifier> verifier, size_t budgetBytes)
    : verifier_(std::move(verifier)), budget_(budgetBytes) {}

// Call with mutex_ held. Going over the budget empties both maps, and a picture larger than the
// whole budget is still kept.
void TilePictures::Keep(Cache& cache, uint32_t tile, Entry entry) const {
  const size_t bytes = entry.png ? entry.png->size() : 0;
  if (kept_ + bytes > budget_) {
    targets_.clear();
    composites_.clear();
    kept_ = 0;
  }
  auto [it, inserted] = cache.try_emplace(tile, entry);
  if (!inserted) {
    // Another request may have stored this tile meanwhile, or its best has changed: with 300 bytes
    // kept, replacing 100 by 120 leaves 320.
    kept_ -= it->second.png ? it->second.png->size() : 0;
    it->second = std::move(entry);
  }
  kept_ += bytes;
}

TilePictures::Png TilePictures::Target(uint32_t tile) const {
  {
    std::lock_guard lock(mutex_);
    if (auto it = targets_.find(tile); it != targets_.end()) return it->second.png;
  }
  // Made outside the lock: two requests at once may both make it, which
  // costs little and never blocks one behind the other.
  Png png = Shared(EncodePng(verifier_->Target(tile)));
  std::lock_guard lock(mutex_);
  ++made_;
  Keep(targets_, tile, Entry{TileRecord{}, png});
  return png;
}

TilePictures::Png TilePictures::Composite(uint32_t tile, const TileRecord& best) const {
  {
    std::lock_guard lock(mutex_);
    if (auto it = composites_.find(tile); it != composites_.end() && it->second.record == best)
      return it->second.png;
  }
  RgbImage image = verifier_->Composite(tile, best);
  Png png = Shared(EncodePng(image.view()));
  std::lock_guard lock(mutex_);
  ++made_;
  Keep(composites_, tile, Entry{best, png});
  return png;
}

uint64_t TilePictures::made() const {
  std::lock_guard lock(mutex_);
  return made_;
}

}  // namespace tb::server
