// What the window knows of how likely each tile's breakdown is wrong
// (imaging/suspicion.h). The measure needs the tile's image, so it is made
// in the background (ui/suspicion_scan.h); this is the bookkeeping on the
// window's side: for each tile the record last sent to be measured, and
// the measure that last came back. A tile's measure stands until the
// measure of its new record arrives, so that a tile does not leave the
// overview's order or its filter while it is measured again. No wx.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "data/record_table.h"

namespace tb::ui {

class TileSuspicions {
 public:
  TileSuspicions();

  // The tiles whose record in `table` differs from the one last sent, now
  // taken as sent (the first time: every tile): these are to be measured.
  // A record never evaluated (EmptyScore) has no measure and needs none;
  // it is answered at once and not listed.
  std::vector<uint32_t> Ask(const RecordTable& table);
  // The measure of `record` arrived (none: the tile or an image its
  // breakdown uses could not be read). Kept when `record` is the one last
  // sent for the tile; an older record's measure is dropped (false), since
  // the newer one's is on its way.
  bool Answer(uint32_t tile, const TileRecord& record, std::optional<double> suspicion);

  // The tile's measure as last known; none while it has none.
  std::optional<double> Of(uint32_t tile) const { return tiles_[tile].value; }
  // Tiles whose last known measure reaches the threshold (NeedsPerson).
  size_t NeedPerson() const;
  // Tiles sent and not yet answered for the record last sent.
  size_t Waiting() const { return waiting_; }
  // The first pass is over: every tile sent by the first Ask has had its
  // measure (later changes are measured again one by one).
  bool FirstPassDone() const { return firstPassDone_; }

 private:
  struct Entry {
    TileRecord sent;
    bool answered = true;
    std::optional<double> value;
  };
  std::vector<Entry> tiles_;
  size_t waiting_ = 0;
  bool asked_ = false;
  bool firstPassDone_ = false;
};

}  // namespace tb::ui
