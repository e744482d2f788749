/*
 * Walks the record table for counts and for the next tile that is not exact, reads a typed tile
 * number and words the status texts.
 */
#include "ui/table_scan.h"

#include <cstdio>

namespace tb::ui {

TableProgress CountProgress(const RecordTable& table) {
  TableProgress p;
  for (const TileRecord& r : table) {
    if (r.score == 0) ++p.exact;
    if (r.score != EmptyScore) ++p.explained;
  }
  return p;
}

std::optional<uint32_t> NextUnexplained(const RecordTable& table, uint32_t from, bool forward) {
  uint32_t t = from % kTileCount;
  for (uint32_t n = 0; n < kTileCount; ++n) {
    // kTileCount is added before the step back so that the unsigned value does not wrap below
    // zero: tile 0 leads to kTileCount - 1.
    t = forward ? (t + 1) % kTileCount : (t + kTileCount - 1) % kTileCount;
    if (table[t].score != 0) return t;
  }
  return std::nullopt;
}

std::optional<uint32_t> ParseTileNumber(const std::string& text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return std::nullopt;
  size_t e = text.find_last_not_of(" \t") + 1;
  // Four characters at most keep value from overflowing: "0042" gives 42, while "00042" is refused
  // despite its small value.
  if (e - b > 4) return std::nullopt;
  uint32_t value = 0;
  for (size_t i = b; i < e; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + uint32_t(text[i] - '0');
  }
  if (value > kLastTile) return std::nullopt;
  return value;
}

std::string ScoreText(uint32_t score) {
  if (score == EmptyScore) return "не оценён";
  return "Ошибка: " + std::to_string(score);
}

std::string ProgressText(const TableProgress& p) {
  return "Точно: " + std::to_string(p.exact) + " · С разбором: " + std::to_string(p.explained) +
         " · Всего: " + std::to_string(kTileCount);
}

}  // namespace tb::ui
