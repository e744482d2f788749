/*
 * One deque serves as both stacks: undo and redo only move done_ across it, copying steps out.
 */
#include "ui/edit_history.h"

#include <algorithm>

namespace tb::ui {

void EditHistory::Record(uint32_t tile, const TileRecord& before, const TileRecord& after) {
  if (before == after) return;
  steps_.erase(steps_.begin() + std::ptrdiff_t(done_), steps_.end());
  steps_.push_back({tile, before, after});
  if (steps_.size() > kMaxSteps) steps_.pop_front();
  // Nothing is left to redo here, so done_ equals the size, even after the oldest step fell off.
  done_ = steps_.size();
}

std::optional<EditStep> EditHistory::Undo() {
  if (done_ == 0) return std::nullopt;
  return steps_[--done_];
}

std::optional<EditStep> EditHistory::Redo() {
  if (done_ == steps_.size()) return std::nullopt;
  return steps_[done_++];
}

void EditHistory::DropTile(uint32_t tile) {
  // Counted before the erase, while done_ still fits the old indices: tiles 5, 7, 5, 7 with done_
  // 3, dropping 5, leave 7, 7 and done_ 1.
  size_t keptDone = 0;
  for (size_t i = 0; i < done_; ++i)
    if (steps_[i].tile != tile) ++keptDone;
  std::erase_if(steps_, [tile](const EditStep& s) { return s.tile == tile; });
  done_ = keptDone;
}

void EditHistory::DropTiles(const std::vector<uint32_t>& tiles) {
  for (uint32_t t : tiles) DropTile(t);
}

}  // namespace tb::ui
