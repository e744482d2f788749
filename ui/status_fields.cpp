#include "ui/status_fields.h"

#include "ui/table_scan.h"
#include "ui/ui_texts.h"

namespace tb::ui {

std::optional<std::string> WidestStatusText(StatusField field) {
  switch (field) {
    case kScoreField:
      return ScoreText(99999999);
    case kProgressField: {
      RecordTable full{};
      for (auto& r : full) r.score = 1;
      return ProgressText(CountProgress(full));
    }
    case kSearchField:
      return std::string(text::kSearchRunning);
    case kBatchField:
    case kStatusFieldCount:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> RecordStatusText(StatusField field, const RecordTable& table,
                                            uint32_t tile) {
  switch (field) {
    case kScoreField:
      return ScoreText(table[tile].score);
    case kProgressField:
      return ProgressText(CountProgress(table));
    case kSearchField:
    case kBatchField:
    case kStatusFieldCount:
      break;
  }
  return std::nullopt;
}

}  // namespace tb::ui
