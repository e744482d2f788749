#include "ui/status_fields.h"

#include <algorithm>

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
    case kSuspectsField:
      return SuspectsText(kTileCount, 1, false);
    case kSearchField:
      return std::string(text::kSearchRunning);
    case kBatchField:
    case kStatusFieldCount:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> RecordStatusText(StatusField field, const RecordTable& table,
                                            uint32_t tile, const TileSuspicions& suspicions) {
  switch (field) {
    case kScoreField:
      return ScoreText(table[tile].score);
    case kProgressField:
      return ProgressText(CountProgress(table));
    case kSuspectsField:
      return SuspectsText(suspicions.NeedPerson(), suspicions.Waiting(),
                          suspicions.FirstPassDone());
    case kSearchField:
    case kBatchField:
    case kStatusFieldCount:
      break;
  }
  return std::nullopt;
}

std::string SuspectsText(size_t needPerson, size_t waiting, bool firstPassDone) {
  std::string out = text::kSuspectsCount + std::to_string(needPerson);
  if (firstPassDone) return out;
  // Rounded down, so that 100 % only ever means done.
  const size_t done = kTileCount - std::min<size_t>(waiting, kTileCount);
  return out + text::kSuspectsPassOpen + std::to_string(done * 100 / kTileCount) +
         text::kSuspectsPassClose;
}

}  // namespace tb::ui
