/*
 * Shows the model's tiles as a scrolling grid of cells and turns keys, clicks, the wheel and the
 * scroll bar into changes of the model. The model holds the list, the first visible row and the
 * selection; after changing it, a handler sets the scroll bar from it and asks for a repaint.
 * Painting first fills the cache with the pictures missing from the visible range, using several
 * threads, and then draws the cells row by row. Bitmaps are made and drawn on the window's thread
 * only.
 */
#include "ui/overview_grid.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "data/worker_threads.h"

namespace tb::ui {

namespace {

constexpr int kPad = 6;
constexpr int kBandHeight = 5;
// Pictures kept beyond a screenful: scrolling back a few pages finds them.
constexpr size_t kMinCachedPictures = 1024;
constexpr size_t kCachedScreens = 3;

wxColour BandColour(ErrorBand band) {
  switch (band) {
    case ErrorBand::Exact:
      return {0x2E, 0x9E, 0x4F};
    case ErrorBand::Small:
      return {0xE8, 0xB0, 0x20};
    case ErrorBand::Large:
      return {0xD0, 0x30, 0x30};
    // Leaves the switch for the grey below, which a value outside the enum would get too.
    case ErrorBand::Unexplained:
      break;
  }
  return {0x90, 0x90, 0x90};
}

}  // namespace

OverviewGrid::OverviewGrid(wxWindow* parent, OverviewModel& model, const RecordTable& table,
                           ThumbnailSource thumbnails, std::function<void(uint32_t)> open)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
               wxWANTS_CHARS | wxVSCROLL | wxBORDER_NONE),
      model_(model),
      table_(table),
      thumbnails_(std::move(thumbnails)),
      open_(std::move(open)),
      cache_(kMinCachedPictures) {
  // The system no longer erases the background, which avoids flicker; Render therefore has to
  // clear the whole area itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  textHeight_ = GetCharHeight();
  cellWidth_ = 2 * kThumbnailSide + kThumbnailGap + 2 * kPad;
  // From top to bottom: padding, picture, gap of 3, band, gap of 2, caption, padding. CellImage
  // and DrawCell repeat these offsets, so they have to change together.
  cellHeight_ = kPad + kThumbnailSide + 3 + kBandHeight + 2 + textHeight_ + kPad;
  Bind(wxEVT_PAINT, &OverviewGrid::OnPaint, this);
  Bind(wxEVT_SIZE, &OverviewGrid::OnSize, this);
  Bind(wxEVT_KEY_DOWN, &OverviewGrid::OnKeyDown, this);
  Bind(wxEVT_LEFT_DOWN, &OverviewGrid::OnMouse, this);
  Bind(wxEVT_LEFT_DCLICK, &OverviewGrid::OnMouse, this);
  Bind(wxEVT_MOUSEWHEEL, &OverviewGrid::OnMouse, this);
  Bind(wxEVT_SCROLLWIN_TOP, &OverviewGrid::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_BOTTOM, &OverviewGrid::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_LINEUP, &OverviewGrid::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_LINEDOWN, &OverviewGrid::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_PAGEUP, &OverviewGrid::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_PAGEDOWN, &OverviewGrid::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_THUMBTRACK, &OverviewGrid::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &OverviewGrid::OnScroll, this);
}

void OverviewGrid::Relayout() {
  const wxSize client = GetClientSize();
  // At least one column and one row even in a tiny window, so the division by columns below never
  // meets zero. With 150-pixel cells, an 800-pixel client gives 5 columns and slots of 160.
  const size_t columns = size_t(std::max(1, client.x / cellWidth_));
  const size_t rows = size_t(std::max(1, client.y / cellHeight_));
  model_.SetLayout(columns, rows);
  slotWidth_ = std::max(cellWidth_, client.x / int(columns));
  // Room for a few screens, and never less than one (with a part row).
  cache_.SetCapacity(std::max(kMinCachedPictures, kCachedScreens * columns * (rows + 1)));
}

void OverviewGrid::ShowScrollPosition() {
  // Position, thumb and range are all counted in rows, not pixels.
  SetScrollbar(wxVERTICAL, int(model_.FirstRow()), int(model_.PageRows()), int(model_.Rows()));
}

void OverviewGrid::ModelChanged() {
  Relayout();
  ShowScrollPosition();
  Refresh(false);
}

void OverviewGrid::OnSize(wxSizeEvent& event) {
  ModelChanged();
  event.Skip();
}

void OverviewGrid::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  Render(dc);
}

// A cell's picture with its band below it, as pixels (any thread). The
// caption is drawn with the cell: text costs little on screen, and much
// more drawn into a bitmap to keep.
wxImage OverviewGrid::CellImage(uint32_t tile) const {
  const TileRecord& record = table_[tile];
  const wxImage picture = MakeThumbnail(thumbnails_, tile, record, kThumbnailSide);
  // Without a picture the cell keeps the width of two thumbnails and stays white above its band.
  const int w = picture.IsOk() ? picture.GetWidth() : 2 * kThumbnailSide + kThumbnailGap;
  wxImage cell(w, kThumbnailSide + 3 + kBandHeight, false);
  cell.SetRGB(wxRect(0, 0, cell.GetWidth(), cell.GetHeight()), 0xFF, 0xFF, 0xFF);
  if (picture.IsOk()) cell.Paste(picture, 0, 0);
  const wxColour band = BandColour(BandOf(record.score, thumbnails_.assetSide));
  cell.SetRGB(wxRect(0, kThumbnailSide + 3, w, kBandHeight), band.Red(), band.Green(), band.Blue());
  return cell;
}

const wxBitmap& OverviewGrid::Picture(uint32_t tile) {
  const TileRecord& record = table_[tile];
  // Render has normally filled the cache for the visible cells already; a picture still missing is
  // made here on the calling thread.
  if (const wxBitmap* cached = cache_.Find(tile, record)) return *cached;
  return cache_.Insert(tile, record, wxBitmap(CellImage(tile)));
}

void OverviewGrid::DrawCell(wxDC& dc, size_t index, int x, int y) {
  const uint32_t tile = model_.Tiles()[index];
  if (model_.Selected() == index) {
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), 2));
    dc.SetBrush(wxBrush(wxColour(0xDD, 0xE8, 0xF8)));
    // Inset by one pixel, since the two-pixel outline is centred on the rectangle's edge.
    dc.DrawRectangle(x + 1, y + 1, cellWidth_ - 2, cellHeight_ - 2);
  }
  dc.DrawBitmap(Picture(tile), x + kPad, y + kPad, false);
  dc.DrawText(wxString::FromUTF8(CellCaption(tile, table_[tile].score, thumbnails_.assetSide)),
              x + kPad, y + kPad + kThumbnailSide + 3 + kBandHeight + 2);
}

void OverviewGrid::MakeMissingPictures(size_t first, size_t end) {
  std::vector<uint32_t> tiles;
  for (size_t i = first; i < end; ++i) {
    const uint32_t tile = model_.Tiles()[i];
    if (!cache_.Find(tile, table_[tile])) tiles.push_back(tile);
  }
  // Also guards the helper count below: with no tiles, 0 - 1 would wrap to a huge unsigned number
  // of threads.
  if (tiles.empty()) return;
  // The pictures are independent and need no window: made on a few
  // threads; only their bitmaps are made here.
  std::vector<wxImage> images(tiles.size());
  std::atomic<size_t> next{0};
  auto make = [&] {
    // The shared counter gives out each index once, so no two threads write the same image and no
    // lock is needed. A thread stops at its first index past the end.
    for (size_t i; (i = next.fetch_add(1)) < tiles.size();) images[i] = CellImage(tiles[i]);
  };
  // The calling thread works too, hence the minus one: 3 tiles with 8 workers allowed start 2
  // helpers.
  const unsigned helpers = std::min<unsigned>(WorkerCount(0), unsigned(tiles.size())) - 1;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < helpers; ++t) pool.emplace_back(make);
  make();
  // The helpers use this function's locals by reference, so they must end before it returns and
  // before the images are read. The wait also keeps the window's thread from changing records
  // meanwhile.
  for (auto& t : pool) t.join();
  for (size_t i = 0; i < tiles.size(); ++i)
    cache_.Insert(tiles[i], table_[tiles[i]], wxBitmap(images[i]));
}

void OverviewGrid::Render(wxDC& dc) {
  int w = 0, h = 0;
  dc.GetSize(&w, &h);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  dc.SetFont(GetFont());
  dc.SetTextForeground(*wxBLACK);
  const size_t columns = model_.Columns();
  const size_t count = model_.Tiles().size();
  // The width left over is shared between the cells.
  slotWidth_ = std::max(cellWidth_, w / int(columns));
  // Whole rows and the part row below them.
  const size_t rows = size_t(h + cellHeight_ - 1) / size_t(cellHeight_);
  const size_t first = model_.FirstRow() * columns;
  MakeMissingPictures(first, std::min(count, first + rows * columns));
  for (size_t r = 0; r < rows; ++r) {
    const size_t row = model_.FirstRow() + r;
    for (size_t c = 0; c < columns; ++c) {
      const size_t index = row * columns + c;
      // Indices grow along rows and then downwards, so nothing is left to draw after the first one
      // past the end.
      if (index >= count) return;
      // Centres the cell in its slot: with slots of 160 and cells of 150, column 2 starts at 320 +
      // 5 = 325.
      DrawCell(dc, index, int(c) * slotWidth_ + (slotWidth_ - cellWidth_) / 2,
               int(r) * cellHeight_);
    }
  }
}

std::optional<size_t> OverviewGrid::CellAt(wxPoint p) const {
  // Tested before dividing, because -3 / 160 is 0 and would hit the first column.
  if (p.x < 0 || p.y < 0) return std::nullopt;
  const size_t c = size_t(p.x / slotWidth_);
  // Pixels left over at the right edge belong to no cell: in a width of 803 with 5 slots of 160, x
  // = 801 gives column 5.
  if (c >= model_.Columns()) return std::nullopt;
  const size_t index = (model_.FirstRow() + size_t(p.y / cellHeight_)) * model_.Columns() + c;
  if (index >= model_.Tiles().size()) return std::nullopt;
  return index;
}

void OverviewGrid::OpenSelected() {
  if (auto tile = model_.SelectedTile(); tile && open_) open_(*tile);
}

void OverviewGrid::OnKeyDown(wxKeyEvent& event) {
  OverviewKey key;
  switch (event.GetKeyCode()) {
    case WXK_LEFT:
    case WXK_NUMPAD_LEFT:
      key = OverviewKey::Left;
      break;
    case WXK_RIGHT:
    case WXK_NUMPAD_RIGHT:
      key = OverviewKey::Right;
      break;
    case WXK_UP:
    case WXK_NUMPAD_UP:
      key = OverviewKey::Up;
      break;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
      key = OverviewKey::Down;
      break;
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
      key = OverviewKey::PageUp;
      break;
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
      key = OverviewKey::PageDown;
      break;
    case WXK_HOME:
    case WXK_NUMPAD_HOME:
      key = OverviewKey::Home;
      break;
    case WXK_END:
    case WXK_NUMPAD_END:
      key = OverviewKey::End;
      break;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      OpenSelected();
      return;
    default:
      // Keys the grid does not use go on to the default handling.
      event.Skip();
      return;
  }
  model_.Move(key);
  ShowScrollPosition();
  Refresh(false);
}

void OverviewGrid::OnMouse(wxMouseEvent& event) {
  if (event.GetEventType() == wxEVT_MOUSEWHEEL) {
    const int delta = event.GetWheelDelta() > 0 ? event.GetWheelDelta() : 120;
    // Turning the wheel away from the user is positive and scrolls up: a rotation of 120 with a
    // delta of 120 gives -3 rows.
    const int rows = -event.GetWheelRotation() * 3 / delta;
    const long first = long(model_.FirstRow()) + rows;
    // Held at 0 while still signed; a negative row would turn into a huge size_t.
    model_.ScrollTo(size_t(std::max(0L, first)));
    ShowScrollPosition();
    Refresh(false);
    return;
  }
  // Taken even when the click misses the cells, so the keys work afterwards.
  SetFocus();
  if (auto index = CellAt(event.GetPosition())) {
    model_.Select(*index);
    ShowScrollPosition();
    Refresh(false);
    // The cell is already selected here, so OpenSelected opens the one under the pointer.
    if (event.GetEventType() == wxEVT_LEFT_DCLICK) OpenSelected();
  }
}

void OverviewGrid::OnScroll(wxScrollWinEvent& event) {
  const wxEventType type = event.GetEventType();
  // Both are unsigned, so the upward steps compare before subtracting: a page of 4 up from row 2
  // goes to 0 instead of wrapping. Thumb events take the last branch, which uses the event's own
  // position.
  const size_t first = model_.FirstRow(), page = model_.PageRows();
  if (type == wxEVT_SCROLLWIN_TOP)
    model_.ScrollTo(0);
  else if (type == wxEVT_SCROLLWIN_BOTTOM)
    model_.ScrollTo(model_.Rows());
  else if (type == wxEVT_SCROLLWIN_LINEUP)
    model_.ScrollTo(first > 0 ? first - 1 : 0);
  else if (type == wxEVT_SCROLLWIN_LINEDOWN)
    model_.ScrollTo(first + 1);
  else if (type == wxEVT_SCROLLWIN_PAGEUP)
    model_.ScrollTo(first > page ? first - page : 0);
  else if (type == wxEVT_SCROLLWIN_PAGEDOWN)
    model_.ScrollTo(first + page);
  else
    model_.ScrollTo(size_t(std::max(0, event.GetPosition())));
  ShowScrollPosition();
  Refresh(false);
}

}  // namespace tb::ui
