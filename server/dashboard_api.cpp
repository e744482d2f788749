#include "server/dashboard_api.h"

#include <cstdio>
#include <ctime>

#include "data/mask_names.h"

namespace tb::server {

namespace {

// Appends a JSON string; every text put here is the server's own (labels,
// names, times), escaped all the same.
void AppendString(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
      out += buf;
    } else {
      out += c;
    }
  }
  out += '"';
}

void AppendTime(std::string& out, const std::optional<int64_t>& ms) {
  if (ms)
    AppendString(out, IsoTime(*ms));
  else
    out += "null";
}

void AppendTileHead(std::string& out, const TileBest& t) {
  out += "{\"tile\":" + std::to_string(t.tile);
  out += ",\"score\":" + std::to_string(t.record.score);
  out += ",\"holder\":";
  if (t.holder)
    AppendString(out, *t.holder);
  else
    out += "null";
  out += ",\"since\":";
  // DashboardState leaves sinceMs at 0 for a tile without a holder, which would otherwise print as
  // a time in 1970.
  AppendTime(out, t.held() ? std::optional<int64_t>(t.sinceMs) : std::nullopt);
}

}  // namespace

std::string IsoTime(int64_t unixMs) {
  // Rounds down for times before 1970 as well, where plain division would round towards zero: -1
  // ms gives second -1, not 0.
  const std::time_t secs = std::time_t(unixMs >= 0 ? unixMs / 1000 : (unixMs - 999) / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string RecordHex(const TileRecord& record) {
  uint8_t bytes[kRecordBytes];
  EncodeRecord(record, bytes);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

std::string StatusJson(const DashboardFigures& f) {
  std::string out = "{\"tiles\":" + std::to_string(kTileCount);
  out += ",\"evaluated\":" + std::to_string(f.evaluated);
  out += ",\"exact\":" + std::to_string(f.exact);
  out += ",\"scoreSum\":" + std::to_string(f.scoreSum);
  out += ",\"uploads\":" + std::to_string(f.uploads);
  out += ",\"contributors\":" + std::to_string(f.contributors);
  out += ",\"updated\":";
  AppendTime(out, f.updatedMs);
  out += "}";
  return out;
}

std::string LeaderboardJson(std::span<const LeaderRow> rows) {
  std::string out = "[";
  for (const LeaderRow& r : rows) {
    // The opening bracket is one character, so a longer string means a row is already there and
    // needs a comma.
    if (out.size() > 1) out += ',';
    out += "{\"contributor\":";
    AppendString(out, r.contributor);
    out += ",\"tilesHeld\":" + std::to_string(r.tilesHeld);
    out += ",\"improvements\":" + std::to_string(r.improvements);
    out += ",\"exact\":" + std::to_string(r.exact);
    out += ",\"lastUpload\":";
    AppendString(out, IsoTime(r.lastUploadMs));
    out += '}';
  }
  out += ']';
  return out;
}

std::string HistoryJson(std::span<const HistoryPoint> points) {
  std::string out = "[";
  for (const HistoryPoint& p : points) {
    if (out.size() > 1) out += ',';
    out += "{\"time\":";
    AppendString(out, IsoTime(p.timeMs));
    out += ",\"exact\":" + std::to_string(p.exact);
    out += ",\"evaluated\":" + std::to_string(p.evaluated);
    out += ",\"scoreSum\":" + std::to_string(p.scoreSum);
    out += '}';
  }
  out += ']';
  return out;
}

std::string TileJson(const TileBest& t) {
  const TileRecord& r = t.record;
  const unsigned layers = r.layerCountIndex() + 1;
  std::string out;
  AppendTileHead(out, t);
  out += ",\"record\":";
  AppendString(out, RecordHex(r));
  out += ",\"layers\":" + std::to_string(layers);
  out += ",\"permutation\":" + std::to_string(r.permutationIndex());
  out += ",\"masks\":[";
  // There is one mask fewer than layers: a layerCountIndex of 2 means three layers and masks 0 and
  // 1, and a single layer gives an empty array.
  for (unsigned k = 0; k + 1 < layers; ++k) {
    const MaskDescriptor m = r.masks[k];
    if (k) out += ',';
    out += "{\"shape\":";
    AppendString(out, kMaskShapeNames[m.usableShape()]);
    out += ",\"set\":";
    AppendString(out, kMaskSetNames[m.setVariant()]);
    // Written without quotes, so each entry of kRotationNames must itself read as a JSON number.
    out += ",\"rotation\":" + std::string(kRotationNames[m.rotation()]);
    out += ",\"index\":" + std::to_string(m.maskIndex()) + '}';
  }
  out += "],\"ranks\":[";
  for (unsigned q = 0; q < 4; ++q) out += (q ? "," : "") + std::to_string(r.ranks[q]);
  out += "]}";
  return out;
}

std::string GalleryJson(std::span<const TileBest> worst, std::span<const TileBest> latest) {
  std::string out = "{";
  for (auto [name, list] : {std::pair{"worst", worst}, std::pair{"latest", latest}}) {
    if (out.size() > 1) out += ',';
    // The std::string is needed: a char plus a const char* would be pointer arithmetic, not joined
    // text.
    out += '"' + std::string(name) + "\":[";
    for (size_t i = 0; i < list.size(); ++i) {
      if (i) out += ',';
      AppendTileHead(out, list[i]);
      out += '}';
    }
    out += ']';
  }
  out += '}';
  return out;
}

std::string SuspectsJson(const SuspectSnapshot& list, std::span<const TileBest> shown) {
  std::string out = "{\"judged\":" + std::to_string(list.judged);
  out += ",\"needPerson\":" + std::to_string(list.needPerson.size());
  out += ",\"waiting\":" + std::to_string(list.waiting);
  out += ",\"tiles\":[";
  for (size_t i = 0; i < shown.size() && i < list.needPerson.size(); ++i) {
    if (i) out += ',';
    AppendTileHead(out, shown[i]);
    char suspicion[32];
    std::snprintf(suspicion, sizeof suspicion, ",\"suspicion\":%.3f}",
                  list.needPerson[i].suspicion);
    out += suspicion;
  }
  out += "]}";
  return out;
}

std::string ErrorJson(std::string_view message) {
  std::string out = "{\"error\":";
  AppendString(out, message);
  out += '}';
  return out;
}

}  // namespace tb::server
