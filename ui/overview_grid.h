// The overview's grid of cells: each the tile's target and composite side
// by side, its number and error per pixel, over a colour band. Virtual:
// only the cells on screen are drawn, their pictures are made when first
// drawn (on a few threads) and kept in a bounded cache. Keys: arrows, Page Up/Down,
// Home/End; Return or a double click opens the selected tile.
#pragma once

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/image.h>
#include <wx/window.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "data/record_table.h"
#include "ui/overview_model.h"
#include "ui/overview_thumbnail.h"

namespace tb::ui {

class OverviewGrid : public wxWindow {
 public:
  static constexpr int kThumbnailSide = 64;

  OverviewGrid(wxWindow* parent, OverviewModel& model, const RecordTable& table,
               ThumbnailSource thumbnails, std::function<void(uint32_t)> open);

  // After the model's list or selection changed: the scroll bar and the
  // cells follow.
  void ModelChanged();
  // Draws the cells on screen into dc, whose size stands for the client
  // area's (the paint handler's work; benchmarks call it directly).
  void Render(wxDC& dc);
  // Opens the selected tile, as Return does.
  void OpenSelected();

  size_t CachedPictures() const { return cache_.Size(); }
  wxSize CellSize() const { return {cellWidth_, cellHeight_}; }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnMouse(wxMouseEvent& event);
  void OnScroll(wxScrollWinEvent& event);
  // The model's columns and page from the client size, the cache's
  // capacity from the cells that fit.
  void Relayout();
  void ShowScrollPosition();
  wxImage CellImage(uint32_t tile) const;
  const wxBitmap& Picture(uint32_t tile);
  // Makes the pictures of cells [first, end) that are not cached.
  void MakeMissingPictures(size_t first, size_t end);
  void DrawCell(wxDC& dc, size_t index, int x, int y);
  // The cell under a point of the client area, if any.
  std::optional<size_t> CellAt(wxPoint p) const;

  OverviewModel& model_;
  const RecordTable& table_;
  ThumbnailSource thumbnails_;
  std::function<void(uint32_t)> open_;
  ThumbnailCache<wxBitmap> cache_;
  int cellWidth_ = 0;
  int cellHeight_ = 0;
  int slotWidth_ = 1;  // a column's width: the cell's and a share of what is left
  int textHeight_ = 0;
};

}  // namespace tb::ui
