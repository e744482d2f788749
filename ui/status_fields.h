// The fields of the main window's status bar, left to right, and what the
// status line shows in them that depends on no event: the longest text of
// each, which sets its width, and the texts that follow the records. A new
// field is a name here and its cases in status_fields.cpp. No wx.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "data/record_table.h"
#include "ui/tile_suspicions.h"

namespace tb::ui {

enum StatusField {
  kScoreField,     // the current tile's score
  kProgressField,  // the set's progress
  kSuspectsField,  // the tiles whose breakdown is likely wrong
  kSearchField,    // the one-tile search and short notices
  kBatchField,     // the search of many tiles
  kStatusFieldCount
};

// The longest text the field shows (UTF-8), so that at the window's least
// width every text fits; none for the field that takes the rest of the bar.
std::optional<std::string> WidestStatusText(StatusField field);

// The field's text for these records, this current tile and the measures
// known so far, when the field follows them; none when it shows the news
// of a command.
std::optional<std::string> RecordStatusText(StatusField field, const RecordTable& table,
                                            uint32_t tile, const TileSuspicions& suspicions);

// "подозрительных: 12", and while the first pass over the tiles runs the
// share of tiles measured so far: "подозрительных: 12 (проверка: 34 %)".
std::string SuspectsText(size_t needPerson, size_t waiting, bool firstPassDone);

}  // namespace tb::ui
