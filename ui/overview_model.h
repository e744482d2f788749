// The model of the "Обзор тайлов" window, without wx: which tiles it shows
// and in what order, the selection, the grid's scroll position, what each
// cell says, and which thumbnails it keeps. The window only draws it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/record_table.h"
#include "ui/tile_suspicions.h"

namespace tb::ui {

// MostSuspiciousFirst: the tiles with a measure of a wrong breakdown
// (ui/tile_suspicions.h), highest first, then the others worst first.
// NeedPerson: the tiles whose measure reaches the threshold.
enum class OverviewOrder { WorstFirst, ByNumber, MostSuspiciousFirst };
enum class OverviewFilter { All, NotExact, Unexplained, Changed, NeedPerson };
enum class OverviewKey { Left, Right, Up, Down, PageUp, PageDown, Home, End };

// The colour band of a cell.
enum class ErrorBand { Exact, Small, Large, Unexplained };

// Error per pixel (score / side²) up to which a tile counts as nearly
// explained: about what the slight noise of real tiles leaves.
inline constexpr double kSmallErrorPerPixel = 8.0;

ErrorBand BandOf(uint32_t score, int side);
// "1234 · 3.52" (error per pixel), "1234 · точно", "1234 · нет разбора".
std::string CellCaption(uint32_t tile, uint32_t score, int side);

class OverviewModel {
 public:
  // `opened`: the records when the overview opened, which the filter
  // "changed" compares with.
  explicit OverviewModel(const RecordTable& opened);

  void SetOrder(OverviewOrder order) { order_ = order; }
  void SetFilter(OverviewFilter filter) { filter_ = filter; }
  OverviewOrder Order() const { return order_; }
  OverviewFilter Filter() const { return filter_; }

  // Rebuilds the list from `table` and the measures known so far (after a
  // change of the records, of the measures, of the order or the filter).
  // The selected tile stays selected while it is shown; otherwise the cell
  // at its place is. The scroll position stays.
  void Update(const RecordTable& table, const TileSuspicions& suspicions);
  // The order or the filter reads the measures: while tiles wait to be
  // measured, the list is not yet what it will be.
  bool UsesSuspicions() const {
    return order_ == OverviewOrder::MostSuspiciousFirst || filter_ == OverviewFilter::NeedPerson;
  }

  const std::vector<uint32_t>& Tiles() const { return tiles_; }
  std::optional<size_t> Selected() const;
  std::optional<uint32_t> SelectedTile() const;
  // Selects cell `index` (clamped) and scrolls it into sight.
  void Select(size_t index);

  // The grid: cells per row, and the rows that fit wholly on screen.
  void SetLayout(size_t columns, size_t pageRows);
  size_t Columns() const { return columns_; }
  size_t PageRows() const { return pageRows_; }
  size_t Rows() const { return (tiles_.size() + columns_ - 1) / columns_; }
  size_t FirstRow() const { return firstRow_; }
  // Scrolls so that `row` is the top row (clamped so that the last page is
  // full where the list allows).
  void ScrollTo(size_t row);
  // Moves the selection as the key does and scrolls it into sight; with no
  // selection, any key selects the first cell.
  void Move(OverviewKey key);

 private:
  void EnsureVisible();
  size_t LastFirstRow() const;

  RecordTable opened_;
  OverviewOrder order_ = OverviewOrder::WorstFirst;
  OverviewFilter filter_ = OverviewFilter::All;
  std::vector<uint32_t> tiles_;
  std::optional<uint32_t> selectedTile_;
  size_t selected_ = 0;  // index of selectedTile_ in tiles_
  size_t columns_ = 1;
  size_t pageRows_ = 1;
  size_t firstRow_ = 0;
};

// The cells' pictures the overview keeps: at most `capacity`, the least
// recently used going first. A picture is valid for the record it was made
// from (its breakdown, and its score, which the caption shows).
template <class Picture>
class ThumbnailCache {
 public:
  explicit ThumbnailCache(size_t capacity) : capacity_(capacity) {}

  void SetCapacity(size_t capacity) {
    capacity_ = capacity;
    Trim();
  }
  size_t Capacity() const { return capacity_; }
  size_t Size() const { return index_.size(); }

  // The tile's picture for `record`, or null when there is none for it (a
  // picture of another record is dropped).
  const Picture* Find(uint32_t tile, const TileRecord& record) {
    auto it = index_.find(tile);
    if (it == index_.end()) return nullptr;
    if (it->second->record != record) {
      entries_.erase(it->second);
      index_.erase(it);
      return nullptr;
    }
    entries_.splice(entries_.begin(), entries_, it->second);
    return &it->second->picture;
  }

  const Picture& Insert(uint32_t tile, const TileRecord& record, Picture picture) {
    if (auto it = index_.find(tile); it != index_.end()) {
      entries_.erase(it->second);
      index_.erase(it);
    }
    entries_.push_front({tile, record, std::move(picture)});
    index_[tile] = entries_.begin();
    Trim();
    return entries_.front().picture;
  }

  void Clear() {
    entries_.clear();
    index_.clear();
  }

 private:
  struct Entry {
    uint32_t tile;
    TileRecord record;
    Picture picture;
  };
  void Trim() {
    // The newest entry always stays, whatever the capacity.
    while (index_.size() > capacity_ && index_.size() > 1) {
      index_.erase(entries_.back().tile);
      entries_.pop_back();
    }
  }

  size_t capacity_;
  std::list<Entry> entries_;  // newest first
  std::unordered_map<uint32_t, typename std::list<Entry>::iterator> index_;
};

}  // namespace tb::ui
