// What the parts added to the main window see of it: the window itself,
// the records and the current tile, what is known of how likely each
// tile's breakdown is wrong, the images a search reads, a tile change with
// its refresh, and the news that records (or those measures) changed,
// which the window passes on to every part (ui/window_part.h).
#pragma once

#include <cstdint>
#include <vector>

#include "data/nearest_table.h"
#include "data/record_table.h"
#include "imaging/image_view.h"
#include "imaging/tile_composite.h"
#include "ui/tile_suspicions.h"

class wxFrame;
class wxWindow;

namespace tb::ui {

class WindowHost {
 public:
  // The main window: the parent of dialogs, where the bars and the menu
  // commands live.
  virtual wxFrame* Window() = 0;
  // The panel that takes the keyboard table's keys; every command gives it
  // the keys back.
  virtual wxWindow* KeyWindow() = 0;

  virtual RecordTable& Records() = 0;
  virtual uint32_t Tile() const = 0;
  // The tiles' measures of a wrong breakdown, as the background has made
  // them so far (ui/suspicion_watch.h keeps them up to date).
  virtual const TileSuspicions& Suspicions() const = 0;
  // Makes `tile` the current tile and refreshes the view as a tile change.
  virtual void ShowTile(uint32_t tile) = 0;

  // The window's own commands, for the menu.
  virtual void Save() = 0;
  virtual void JumpToRandomWorst() = 0;
  // A save's exchange is under way: records must not change under it.
  virtual bool SaveRunning() const = 0;

  // What the searches read; these stay in place and unchanged for the
  // window's lifetime.
  virtual const NearestTable& Nearest() const = 0;
  virtual const AssetViews& Assets() const = 0;
  // The tiles' common side (0: none).
  virtual int AssetSide() const = 0;
  // The current tile's own image; empty when it could not be used.
  virtual ImageView Target() const = 0;

  // News for every part. A command changed a tile's record (one undoable
  // step); records were replaced from elsewhere (a merge, a run of many
  // tiles), so that steps about them describe records that are gone;
  // records may have changed; measures of a wrong breakdown arrived.
  virtual void RecordEdited(uint32_t tile, const TileRecord& before, const TileRecord& after) = 0;
  virtual void RecordsReplaced(const std::vector<uint32_t>& tiles) = 0;
  virtual void RecordsChanged() = 0;
  virtual void SuspicionsChanged() = 0;

 protected:
  ~WindowHost() = default;
};

}  // namespace tb::ui
