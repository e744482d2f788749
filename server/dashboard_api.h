// The dashboard's JSON answers, built from the in-memory figures: UTF-8,
// numbers as numbers, times as ISO 8601 UTC with a "Z".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "server/dashboard_state.h"
#include "server/suspect_list.h"

namespace tb::server {

// "2026-12-16T04:12:00Z" (whole seconds, UTC).
std::string IsoTime(int64_t unixMs);

// The 16 record bytes as 32 lower-case hexadecimal digits, in wire order.
std::string RecordHex(const TileRecord& record);

std::string StatusJson(const DashboardFigures& f);
std::string LeaderboardJson(std::span<const LeaderRow> rows);
std::string HistoryJson(std::span<const HistoryPoint> points);
// The tile's best with its record decoded (layers, masks by name, ranks).
std::string TileJson(const TileBest& tile);
// {"worst":[…],"latest":[…]}: tiles with their score, holder and time.
std::string GalleryJson(std::span<const TileBest> worst, std::span<const TileBest> latest);
// {"judged","needPerson","waiting","tiles":[…]}: the counts of the list of
// tiles that need a person, and its first tiles (`shown`, the bests of
// list.needPerson's first tiles, in its order) with their score, holder,
// time and suspicion, most suspicious first.
std::string SuspectsJson(const SuspectSnapshot& list, std::span<const TileBest> shown);
// {"error":"…"}; the text is one of the server's own, never the request's.
std::string ErrorJson(std::string_view message);

}  // namespace tb::server
