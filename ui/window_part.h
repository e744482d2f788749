// The news the main window gives the parts added to it (the status line,
// the menu's commands, the searches, the overview), and the list it keeps
// of them. A part hears only what it overrides; the list tells its parts in
// the order they were added.
#pragma once

#include <cstdint>
#include <vector>

#include "data/tile_record.h"

namespace tb::ui {

class WindowPart {
 public:
  // A command changed the tile's record from `before` to `after`: one step
  // that can be undone.
  virtual void RecordEdited(uint32_t /*tile*/, const TileRecord& /*before*/,
                            const TileRecord& /*after*/) {}
  // The tiles' records were replaced from elsewhere (a merge, a run of many
  // tiles): what was known of their earlier records no longer holds.
  virtual void RecordsReplaced(const std::vector<uint32_t>& /*tiles*/) {}
  // Records may have changed (an edit, a refresh, a search's result, a
  // merge), the current tile with them.
  virtual void RecordsChanged() {}
  // Measures of how likely tiles' breakdowns are wrong arrived
  // (WindowHost::Suspicions).
  virtual void SuspicionsChanged() {}
  // A save's exchange has ended: what waited for it may change records now.
  virtual void ExchangeEnded() {}

 protected:
  ~WindowPart() = default;
};

class WindowParts {
 public:
  // `part` outlives the list's use of it.
  void Add(WindowPart* part) { parts_.push_back(part); }

  void RecordEdited(uint32_t tile, const TileRecord& before, const TileRecord& after) const;
  void RecordsReplaced(const std::vector<uint32_t>& tiles) const;
  void RecordsChanged() const;
  void SuspicionsChanged() const;
  void ExchangeEnded() const;

 private:
  std::vector<WindowPart*> parts_;
};

}  // namespace tb::ui
