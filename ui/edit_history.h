// Undo and redo of record edits. Each step holds one tile's record before
// and after one command; the newest kMaxSteps steps are kept. A new step
// drops the steps that were undone. No wx: the window applies what it gets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "data/tile_record.h"

namespace tb::ui {

struct EditStep {
  uint32_t tile = 0;
  TileRecord before;
  TileRecord after;
};

class EditHistory {
 public:
  static constexpr size_t kMaxSteps = 1000;

  // Records a command's effect on a tile; an unchanged record is no step.
  void Record(uint32_t tile, const TileRecord& before, const TileRecord& after);
  // The step to take back (put its `before` in place), or none.
  std::optional<EditStep> Undo();
  // The step to apply again (put its `after` in place), or none.
  std::optional<EditStep> Redo();
  // Forgets every step of the tile, done and undone: its record was
  // replaced from elsewhere, so the steps describe a record that is gone.
  void DropTile(uint32_t tile);
  void DropTiles(const std::vector<uint32_t>& tiles);

  bool CanUndo() const { return done_ > 0; }
  bool CanRedo() const { return done_ < steps_.size(); }
  size_t Size() const { return steps_.size(); }

 private:
  std::deque<EditStep> steps_;  // oldest first
  size_t done_ = 0;             // steps_[0, done_) are in effect
};

}  // namespace tb::ui
