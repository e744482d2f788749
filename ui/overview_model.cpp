#include "ui/overview_model.h"

#include <algorithm>
#include <cstdio>

#include "imaging/suspicion.h"

namespace tb::ui {

namespace {

bool Shown(OverviewFilter filter, const TileRecord& now, const TileRecord& opened,
           std::optional<double> suspicion) {
  switch (filter) {
    case OverviewFilter::All:
      return true;
    case OverviewFilter::NotExact:
      return now.score != 0;
    case OverviewFilter::Unexplained:
      return now.score == EmptyScore;
    case OverviewFilter::Changed:
      return now != opened;
    case OverviewFilter::NeedPerson:
      return suspicion && NeedsPerson(*suspicion);
  }
  return true;
}

double PerPixel(uint32_t score, int side) {
  // Without a side the score itself is the result. At side 64 a score of 14418 gives 14418 / 4096
  // = 3.52.
  const double pixels = side > 0 ? double(side) * double(side) : 1.0;
  return double(score) / pixels;
}

}  // namespace

ErrorBand BandOf(uint32_t score, int side) {
  if (score == EmptyScore) return ErrorBand::Unexplained;
  if (score == 0) return ErrorBand::Exact;
  // At side 64 the limit is 8 * 4096 = 32768: that score is still Small, 32769 is Large.
  return PerPixel(score, side) <= kSmallErrorPerPixel ? ErrorBand::Small : ErrorBand::Large;
}

std::string CellCaption(uint32_t tile, uint32_t score, int side) {
  char buf[64];
  if (score == EmptyScore)
    std::snprintf(buf, sizeof buf, "%u · нет разбора", tile);
  else if (score == 0)
    std::snprintf(buf, sizeof buf, "%u · точно", tile);
  else
    std::snprintf(buf, sizeof buf, "%u · %.2f", tile, PerPixel(score, side));
  return buf;
}

// The table is copied, so later edits of the caller's records leave the baseline of Changed alone.
OverviewModel::OverviewModel(const RecordTable& opened) : opened_(opened) {}

void OverviewModel::Update(const RecordTable& table, const TileSuspicions& suspicions) {
  tiles_.clear();
  for (uint32_t t = 0; t < kTileCount; ++t)
    if (Shown(filter_, table[t], opened_[t], suspicions.Of(t))) tiles_.push_back(t);
  // Scores compare as unsigned: a tile without a breakdown is the worst.
  const auto worse = [&](uint32_t a, uint32_t b) { return table[a].score > table[b].score; };
  if (order_ == OverviewOrder::WorstFirst) {
    std::stable_sort(tiles_.begin(), tiles_.end(), worse);
  } else if (order_ == OverviewOrder::MostSuspiciousFirst) {
    // The measured tiles first, the most suspicious at the top; those
    // without a measure yet (or without one at all) after them, as far as
    // the scores tell, worst first. Ties by number.
    const auto measured = std::stable_partition(
        tiles_.begin(), tiles_.end(), [&](uint32_t t) { return suspicions.Of(t).has_value(); });
    std::stable_sort(tiles_.begin(), measured,
                     [&](uint32_t a, uint32_t b) { return *suspicions.Of(a) > *suspicions.Of(b); });
    std::stable_sort(measured, tiles_.end(), worse);
  }

  if (tiles_.empty()) {
    selected_ = 0;
  } else if (selectedTile_) {
    const auto it = std::find(tiles_.begin(), tiles_.end(), *selectedTile_);
    if (it != tiles_.end())
      selected_ = size_t(it - tiles_.begin());
    else
      selected_ = std::min(selected_, tiles_.size() - 1);
    selectedTile_ = tiles_[selected_];
  } else {
    selected_ = 0;
    selectedTile_ = tiles_[0];
  }
  if (tiles_.empty()) selectedTile_.reset();
  firstRow_ = std::min(firstRow_, LastFirstRow());
}

std::optional<size_t> OverviewModel::Selected() const {
  if (!selectedTile_) return std::nullopt;
  return selected_;
}

std::optional<uint32_t> OverviewModel::SelectedTile() const {
  return selectedTile_;
}

void OverviewModel::Select(size_t index) {
  if (tiles_.empty()) return;
  selected_ = std::min(index, tiles_.size() - 1);
  selectedTile_ = tiles_[selected_];
  EnsureVisible();
}

void OverviewModel::SetLayout(size_t columns, size_t pageRows) {
  // Rows and EnsureVisible divide by columns_, so it must not be 0.
  columns_ = std::max<size_t>(1, columns);
  pageRows_ = std::max<size_t>(1, pageRows);
  firstRow_ = std::min(firstRow_, LastFirstRow());
  EnsureVisible();
}

size_t OverviewModel::LastFirstRow() const {
  const size_t rows = Rows();
  return rows > pageRows_ ? rows - pageRows_ : 0;
}

void OverviewModel::ScrollTo(size_t row) {
  firstRow_ = std::min(row, LastFirstRow());
}

void OverviewModel::EnsureVisible() {
  if (!selectedTile_) return;
  // With 3 rows on the page from row 0, selecting row 7 makes 7 + 1 - 3 = 5 the top row, so rows 5
  // to 7 show.
  const size_t row = selected_ / columns_;
  if (row < firstRow_)
    firstRow_ = row;
  else if (row >= firstRow_ + pageRows_)
    firstRow_ = row + 1 - pageRows_;
}

void OverviewModel::Move(OverviewKey key) {
  if (tiles_.empty()) return;
  if (!selectedTile_) return Select(0);
  const size_t last = tiles_.size() - 1;
  const size_t page = pageRows_ * columns_;
  size_t i = selected_;
  switch (key) {
    case OverviewKey::Left:
      i = i > 0 ? i - 1 : 0;
      break;
    case OverviewKey::Right:
      i = std::min(i + 1, last);
      break;
    case OverviewKey::Up:
      i = i >= columns_ ? i - columns_ : i;
      break;
    case OverviewKey::Down:
      // Stays put when no cell lies straight below, even if a shorter last row follows.
      i = i + columns_ <= last ? i + columns_ : i;
      break;
    case OverviewKey::PageUp:
      i = i >= page ? i - page : i % columns_;
      break;
    case OverviewKey::PageDown:
      // With 10 tiles, 4 columns and 2 rows, a page is 8: from index 3, 11 is past the last index
      // 9, so the result is min(9, 8 + 3) = 9.
      if (i + page <= last)
        i += page;
      else  // the last row, in this column where it has one
        i = std::min(last, (last / columns_) * columns_ + i % columns_);
      break;
    case OverviewKey::Home:
      i = 0;
      break;
    case OverviewKey::End:
      i = last;
      break;
  }
  // A page key moves the view by a page too, where it can.
  if (key == OverviewKey::PageDown) ScrollTo(firstRow_ + pageRows_);
  // The view moves before Select, whose EnsureVisible then corrects it if the cell is outside.
  if (key == OverviewKey::PageUp) ScrollTo(firstRow_ >= pageRows_ ? firstRow_ - pageRows_ : 0);
  Select(i);
}

}  // namespace tb::ui
