// Scans of the record table for the window's status bar and its
// "unexplained tile" commands. No wx.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "data/record_table.h"

namespace tb::ui {

struct TableProgress {
  uint32_t exact = 0;      // score 0
  uint32_t explained = 0;  // any score but EmptyScore
};
TableProgress CountProgress(const RecordTable& table);

// The nearest tile after `from` (or before it, when !forward), wrapping
// around and ending at `from` itself, whose score is not 0; none when every
// tile is exact.
std::optional<uint32_t> NextUnexplained(const RecordTable& table, uint32_t from, bool forward);

// A tile number as typed: decimal digits only (surrounding blanks allowed),
// 0..8700; anything else is none.
std::optional<uint32_t> ParseTileNumber(const std::string& text);

// Status bar texts (UTF-8).
std::string ScoreText(uint32_t score);
std::string ProgressText(const TableProgress& p);

}  // namespace tb::ui
