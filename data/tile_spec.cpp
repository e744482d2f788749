/*
 * Turns a typed tile list into sorted, distinct indices. ParseTileSpec cuts the text at commas,
 * reads each item through ParseNumber as one number or as the two ends of a range, checks the
 * bounds and expands it. The first bad item ends the parse with a Failure.
 */
#include "data/tile_spec.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "data/tile_record.h"

namespace tb {
namespace {

// A whole decimal number (digits only) that fits in 32 bits.
bool ParseNumber(std::string_view s, uint32_t& out) {
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  // 4294967296 passes the digit test but not 32 bits; from_chars reports that through ec.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

Result<std::vector<uint32_t>> ParseTileSpec(std::string_view text) {
  std::vector<uint32_t> tiles;
  size_t pos = 0;
  while (true) {
    const size_t comma = text.find(',', pos);
    const std::string_view item =
        text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    // Only the first dash splits: "1-2-3" leaves "2-3" as the end, which fails the digit test.
    const size_t dash = item.find('-');
    uint32_t first = 0, last = 0;
    const bool parsed =
        dash == std::string_view::npos
            ? ParseNumber(item, first) && ParseNumber(item, last)
            : ParseNumber(item.substr(0, dash), first) && ParseNumber(item.substr(dash + 1), last);
    if (!parsed)
      return Failure{Error::Malformed, "tile list item \"" + std::string(item) +
                                           "\" (expected N or FIRST-LAST, e.g. 0-99,250)"};
    if (last < first)
      return Failure{Error::Malformed,
                     "tile range \"" + std::string(item) + "\" ends before it starts"};
    if (last > kLastTile)
      return Failure{Error::BadValue, "tile " + std::to_string(last) + " (tiles are 0.." +
                                          std::to_string(kLastTile) + ")"};
    // last is at most 8700 here, so t cannot wrap round.
    for (uint32_t t = first; t <= last; ++t) tiles.push_back(t);
    if (comma == std::string_view::npos) break;
    // After a trailing comma pos equals text.size(), which substr allows; the empty item is then
    // refused.
    pos = comma + 1;
  }
  std::sort(tiles.begin(), tiles.end());
  tiles.erase(std::unique(tiles.begin(), tiles.end()), tiles.end());
  return tiles;
}

}  // namespace tb
