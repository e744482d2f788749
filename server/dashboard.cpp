#include "server/dashboard.h"

#include "server/dashboard_api.h"
#include "server/dashboard_page.h"
#include "sync/http_text.h"

namespace tb::server {

namespace {

constexpr size_t kDefaultHistoryPoints = 200;
constexpr size_t kMaxHistoryPoints = 2000;
constexpr size_t kGalleryTiles = 48;

constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kPng = "image/png";

// Pages may run their own inline script and style and talk to this server
// only: no other origin for anything, no framing, no forms.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "img-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// The bytes are immutable once shared, so a cache slot and several answers can hold the same body
// without copying it. An empty string still gives a non-null pointer.
std::shared_ptr<const std::string> Share(std::string s) {
  return std::make_shared<const std::string>(std::move(s));
}

// Puts the same policy headers on each answer, errors included; callers append Allow or ETag
// afterwards. With no-cache a client may keep the body but must ask again before using it, which
// is when the ETag comes into play.
DashboardAnswer Make(int status, const char* type, std::shared_ptr<const std::string> body) {
  DashboardAnswer a;
  a.status = status;
  a.contentType = type;
  a.body = std::move(body);
  a.headers = {{"Content-Security-Policy", kPolicy},
               {"X-Content-Type-Options", "nosniff"},
               {"Referrer-Policy", "no-referrer"},
               {"Cache-Control", "no-cache"}};
  return a;
}

DashboardAnswer JsonError(int status, std::string_view message) {
  return Make(status, kJson, Share(ErrorJson(message)));
}

// A decimal number of at most ten digits, no sign, no leading zero
// (except "0" itself), no more than `max`.
std::optional<uint32_t> StrictNumber(std::string_view s, uint32_t max) {
  // Ten digits are enough for UINT32_MAX, 4294967295. Refusing leading zeros leaves one spelling
  // per number: "7" passes and "007" does not.
  if (s.size() > 10 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  const auto v = sync::DecimalNumber(s);
  // The limit is tested before the cast below, so a larger value is refused and not cut down to 32
  // bits.
  if (!v || *v > max) return std::nullopt;
  return uint32_t(*v);
}

// "/tile/123..." → 123 and the rest ("", "/target.png", ...).
std::optional<std::pair<uint32_t, std::string_view>> TileAndRest(std::string_view path,
                                                                 std::string_view prefix) {
  if (!path.starts_with(prefix)) return std::nullopt;
  path.remove_prefix(prefix.size());
  // For "/tile/12/target.png" the prefix leaves "12/target.png", the slash is at 2, the tile is 12
  // and the rest is "/target.png". Without a slash the whole remainder is the number. The returned
  // view points into the caller's path.
  const size_t slash = path.find('/');
  const auto tile = StrictNumber(path.substr(0, slash), kLastTile);
  if (!tile) return std::nullopt;
  return std::pair{*tile,
                   slash == std::string_view::npos ? std::string_view{} : path.substr(slash)};
}

// The value of `points` in the query: nullopt for a malformed query.
std::optional<size_t> HistoryPoints(std::string_view query) {
  if (query.empty()) return kDefaultHistoryPoints;
  // The parameter must stand alone: "points=50" is taken, "points=50&x=1" is malformed.
  if (!query.starts_with("points=") || query.find('&') != std::string_view::npos)
    return std::nullopt;
  const auto n = StrictNumber(query.substr(7), UINT32_MAX);
  if (!n || *n == 0) return std::nullopt;
  // Large values are lowered, not refused: "points=5000" gives 2000. Zero was turned away above.
  return std::min<size_t>(*n, kMaxHistoryPoints);
}

}  // namespace

// "/api" and "/tile" match only whole or before a slash, so "/tiles" stays with the exchange.
bool IsDashboardPath(std::string_view path) {
  return path.starts_with("/status") || path == "/api" || path.starts_with("/api/") ||
         path == "/tile" || path.starts_with("/tile/");
}

Dashboard::Dashboard(std::shared_ptr<const ScoreVerifier> verifier, const RecordTable& served,
                     const DashboardSeed& seed, bool appLink)
    : state_(served, seed),
      pictures_(verifier),
      appLink_(appLink),
      suspects_(std::move(verifier), served) {}

Dashboard::Bytes Dashboard::CachedJson(Cached& slot, size_t key,
                                       std::string (Dashboard::*make)(size_t) const) const {
  // The version is read before the body is built. If an upload arrives in between, the body is
  // stored under the old number and the next request rebuilds it; read afterwards, the number
  // could mark old figures as current.
  const uint64_t version = state_.version();
  {
    std::lock_guard lock(cacheMutex_);
    // The returned pointer shares ownership, so a request that is still sending this body is not
    // disturbed when the slot is replaced.
    if (slot.body && slot.version == version && slot.key == key) return slot.body;
  }
  // Built outside the lock; the figures may have moved on meanwhile, in
  // which case the next request builds again.
  Bytes body = Share((this->*make)(key));
  std::lock_guard lock(cacheMutex_);
  slot = Cached{version, key, body};
  return body;
}

std::string Dashboard::MakeStatus(size_t) const {
  return StatusJson(state_.Figures());
}
std::string Dashboard::MakeLeaderboard(size_t) const {
  return LeaderboardJson(state_.Leaderboard());
}
std::string Dashboard::MakeHistory(size_t points) const {
  return HistoryJson(state_.History(points));
}
std::string Dashboard::MakeGallery(size_t) const {
  return GalleryJson(state_.Worst(kGalleryTiles), state_.Latest());
}
std::string Dashboard::MakeSuspects(size_t) const {
  const std::shared_ptr<const SuspectSnapshot> list = suspects_.Current();
  std::vector<TileBest> shown;
  for (size_t i = 0; i < list->needPerson.size() && i < kSuspectsShown; ++i)
    shown.push_back(state_.Tile(list->needPerson[i].tile));
  return SuspectsJson(*list, shown);
}

DashboardAnswer Dashboard::Answer(std::string_view method, std::string_view target,
                                  std::string_view ifNoneMatch) const {
  const size_t q = target.find('?');
  const std::string_view path = target.substr(0, q);
  const std::string_view query = q == std::string_view::npos ? "" : target.substr(q + 1);
  // HEAD is handled just like GET from here on, body included. The form of the error follows the
  // path: JSON under "/api", a page elsewhere.
  if (method != "GET" && method != "HEAD") {
    DashboardAnswer a = path.starts_with("/api") ? JsonError(405, "only GET is allowed here")
                                                 : Make(405, kHtml, Share(ErrorPage(405)));
    a.headers.emplace_back("Allow", "GET, HEAD");
    return a;
  }
  return Route(path, query, ifNoneMatch);
}

DashboardAnswer Dashboard::Route(std::string_view path, std::string_view query,
                                 std::string_view ifNoneMatch) const {
  if (path == "/status") return Make(200, kHtml, StatusPage(appLink_));
  if (path == "/api/status")
    return Make(200, kJson, CachedJson(status_, 0, &Dashboard::MakeStatus));
  if (path == "/api/leaderboard")
    return Make(200, kJson, CachedJson(leaderboard_, 0, &Dashboard::MakeLeaderboard));
  if (path == "/api/gallery")
    return Make(200, kJson, CachedJson(gallery_, 0, &Dashboard::MakeGallery));
  // Kept until the list or the figures (the holders, the scores) change.
  if (path == "/api/suspects")
    return Make(
        200, kJson,
        CachedJson(suspectsJson_, size_t(suspects_.Current()->version), &Dashboard::MakeSuspects));
  if (path == "/api/history") {
    const auto points = HistoryPoints(query);
    if (!points) return JsonError(400, "points must be a whole number from 1 to 2000");
    // Only the default request is kept: other sizes are built each time.
    if (*points == kDefaultHistoryPoints)
      return Make(200, kJson, CachedJson(history_, *points, &Dashboard::MakeHistory));
    return Make(200, kJson, Share(MakeHistory(*points)));
  }
  if (path.starts_with("/api/")) {
    const auto tile = TileAndRest(path, "/api/tile/");
    if (!tile || !tile->second.empty()) return JsonError(404, "no such tile or resource");
    return Make(200, kJson, Share(TileJson(state_.Tile(tile->first))));
  }
  if (const auto tile = TileAndRest(path, "/tile/")) {
    if (tile->second.empty()) return Make(200, kHtml, Share(TilePage(state_.Tile(tile->first))));
    if (tile->second == "/target.png") return Picture(tile->first, false, ifNoneMatch);
    if (tile->second == "/composite.png") return Picture(tile->first, true, ifNoneMatch);
  }
  return path.starts_with("/api") ? JsonError(404, "no such tile or resource")
                                  : Make(404, kHtml, Share(ErrorPage(404)));
}

DashboardAnswer Dashboard::Picture(uint32_t tile, bool composite,
                                   std::string_view ifNoneMatch) const {
  TilePictures::Png png;
  std::string tag;
  if (composite) {
    // Picture and tag are both made from this one result, so they describe the same record even if
    // a new best arrives meanwhile. A tile without a best leaves png null and ends in the 404
    // below.
    const TileBest best = state_.Tile(tile);
    if (best.held()) png = pictures_.Composite(tile, best.record);
    // The record is part of the tag, so a new best changes it and a client's old copy no longer
    // matches. The target's tag needs only the tile number: tile 12 gives "t12", quotes included.
    tag = "\"c" + std::to_string(tile) + "-" + RecordHex(best.record) + "\"";
  } else {
    png = pictures_.Target(tile);
    tag = "\"t" + std::to_string(tile) + "\"";
  }
  if (!png) return Make(404, kHtml, Share(ErrorPage(404)));
  // The header is compared as one exact string, so a list of several tags gets the full picture.
  // The 304 has an empty body and repeats the tag.
  if (!ifNoneMatch.empty() && ifNoneMatch == tag) {
    DashboardAnswer a = Make(304, kPng, Share({}));
    a.headers.emplace_back("ETag", tag);
    return a;
  }
  DashboardAnswer a = Make(200, kPng, png);
  a.headers.emplace_back("ETag", tag);
  return a;
}

}  // namespace tb::server
