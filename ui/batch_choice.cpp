/*
 * Turns a choice of tiles into tile numbers or a count, and a run's progress into status text. The
 * record-based choices share one predicate, so for the same table the count shown equals the
 * number of tiles taken. A typed list bypasses the records and goes to the parser. Both status
 * lines format their times with DurationText.
 */
#include "ui/batch_choice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "data/tile_spec.h"

namespace tb::ui {

namespace {

bool Chosen(TileChoice choice, const TileRecord& r) {
  switch (choice) {
    case TileChoice::All:
      return true;
    case TileChoice::Unexplained:
      return r.score == EmptyScore;
    case TileChoice::NotExact:
      return r.score != 0;
    // A typed list does not depend on the records, so no record matches it here and CountChoice
    // gives 0 for it.
    case TileChoice::List:
      break;
  }
  return false;
}

}  // namespace

Result<std::vector<uint32_t>> ChosenTiles(const BatchRequest& request, const RecordTable& table) {
  if (request.choice == TileChoice::List) return ParseTileSpec(request.list);
  std::vector<uint32_t> tiles;
  for (uint32_t t = 0; t < kTileCount; ++t)
    if (Chosen(request.choice, table[t])) tiles.push_back(t);
  return tiles;
}

size_t CountChoice(TileChoice choice, const RecordTable& table) {
  size_t n = 0;
  for (const TileRecord& r : table)
    if (Chosen(choice, r)) ++n;
  return n;
}

std::string DurationText(double seconds) {
  // Rounding comes before the choice of form, so 59.6 gives "1 мин 00 с" and not "60 с". Negative
  // input counts as 0, and from an hour on the seconds are dropped: 3725 gives "1 ч 02 мин".
  const auto s = static_cast<long long>(std::llround(std::max(0.0, seconds)));
  char buf[64];
  if (s < 60)
    std::snprintf(buf, sizeof buf, "%lld с", s);
  else if (s < 3600)
    std::snprintf(buf, sizeof buf, "%lld мин %02lld с", s / 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%lld ч %02lld мин", s / 3600, s / 60 % 60);
  return buf;
}

std::string BatchProgressText(const BatchProgress& p) {
  std::string text = "Подбор всех: " + std::to_string(p.done) + " из " + std::to_string(p.total) +
                     ", улучшено " + std::to_string(p.improved) + ", точно " +
                     std::to_string(p.exact);
  // Needs a finished tile to divide by and an unfinished one to wait for. With 20 of 50 done in
  // 100 seconds, 100 * 30 / 20 leaves 150, shown as "2 мин 30 с".
  if (p.done > 0 && p.done < p.total)
    text += ", ещё ≈ " + DurationText(p.seconds * double(p.total - p.done) / double(p.done));
  return text;
}

std::string BatchEndText(const BatchProgress& p, bool stopped) {
  return std::string(stopped ? "Подбор всех остановлен: " : "Подбор всех завершён: ") +
         std::to_string(p.done) + " из " + std::to_string(p.total) + ", улучшено " +
         std::to_string(p.improved) + ", точно " + std::to_string(p.exact) + " за " +
         DurationText(p.seconds);
}

}  // namespace tb::ui
