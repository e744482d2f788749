#include "ui/tile_suspicions.h"

#include <algorithm>

#include "imaging/suspicion.h"

namespace tb::ui {

TileSuspicions::TileSuspicions() : tiles_(kTileCount) {}

std::vector<uint32_t> TileSuspicions::Ask(const RecordTable& table) {
  std::vector<uint32_t> out;
  for (uint32_t t = 0; t < kTileCount; ++t) {
    Entry& e = tiles_[t];
    if (asked_ && e.sent == table[t]) continue;
    e.sent = table[t];
    const bool wasWaiting = !e.answered;
    if (table[t].score == EmptyScore) {
      e.value.reset();
      e.answered = true;
      if (wasWaiting) --waiting_;
      continue;
    }
    e.answered = false;
    if (!wasWaiting) ++waiting_;
    out.push_back(t);
  }
  asked_ = true;
  if (waiting_ == 0) firstPassDone_ = true;
  return out;
}

bool TileSuspicions::Answer(uint32_t tile, const TileRecord& record,
                            std::optional<double> suspicion) {
  Entry& e = tiles_[tile];
  if (!asked_ || e.answered || e.sent != record) return false;
  e.value = suspicion;
  e.answered = true;
  if (--waiting_ == 0) firstPassDone_ = true;
  return true;
}

size_t TileSuspicions::NeedPerson() const {
  return size_t(std::count_if(tiles_.begin(), tiles_.end(),
                              [](const Entry& e) { return e.value && tb::NeedsPerson(*e.value); }));
}

}  // namespace tb::ui
