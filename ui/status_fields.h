// The fields of the main window's status bar, left to right.
#pragma once

namespace tb::ui {

enum StatusField {
  kScoreField,     // the current tile's score
  kProgressField,  // the set's progress
  kSearchField,    // the one-tile search and short notices
  kBatchField,     // the search of many tiles
  kStatusFieldCount
};

}  // namespace tb::ui
