#include "ui/window_part.h"

namespace tb::ui {

void WindowParts::RecordEdited(uint32_t tile, const TileRecord& before,
                               const TileRecord& after) const {
  for (WindowPart* part : parts_) part->RecordEdited(tile, before, after);
}

void WindowParts::RecordsReplaced(const std::vector<uint32_t>& tiles) const {
  for (WindowPart* part : parts_) part->RecordsReplaced(tiles);
}

void WindowParts::RecordsChanged() const {
  for (WindowPart* part : parts_) part->RecordsChanged();
}

void WindowParts::SuspicionsChanged() const {
  for (WindowPart* part : parts_) part->SuspicionsChanged();
}

void WindowParts::ExchangeEnded() const {
  for (WindowPart* part : parts_) part->ExchangeEnded();
}

}  // namespace tb::ui
