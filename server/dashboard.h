// The contest's public dashboard, served beside the exchange on the same
// port: a JSON API, the tile pictures, and the pages "/status" and
// "/tile/T". Every answer comes from memory (the figures kept by
// DashboardState and cached bytes), so a dashboard request costs no
// database query and only bounded work.
//   GET /api/status, /api/leaderboard, /api/history?points=N,
//       /api/gallery, /api/suspects, /api/tile/T
//   GET /tile/T/target.png, /tile/T/composite.png
//   GET /status, /tile/T
// Every path under /status, /api and /tile is the dashboard's. T is
// 0..8700 in plain decimal digits; anything else is 404. Methods
// other than GET and HEAD are 405.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/dashboard_state.h"
#include "server/suspect_list.h"
#include "server/tile_pictures.h"

namespace tb::server {

struct DashboardAnswer {
  int status = 200;
  std::string contentType;
  std::shared_ptr<const std::string> body;  // never null
  std::vector<std::pair<std::string, std::string>> headers;
};

// True for the paths the dashboard answers (whatever the method); every
// other path, "/" first of all, stays with the exchange.
bool IsDashboardPath(std::string_view path);

class Dashboard {
 public:
  // appLink: the status page links to the browser workbench under /app/.
  Dashboard(std::shared_ptr<const ScoreVerifier> verifier, const RecordTable& served,
            const DashboardSeed& seed, bool appLink = false);

  // Takes the uploads of one durable commit (see DashboardState::Apply);
  // the bests they brought are measured for the list of tiles that need a
  // person on that list's own thread.
  void Apply(std::span<const UploadEntry> uploads) {
    state_.Apply(uploads);
    suspects_.Changed(uploads);
  }

  // The answer to a request. target: the request target as sent (path and
  // query, not decoded); ifNoneMatch: that header's value, or empty.
  DashboardAnswer Answer(std::string_view method, std::string_view target,
                         std::string_view ifNoneMatch = {}) const;

  const DashboardState& state() const { return state_; }
  const TilePictures& pictures() const { return pictures_; }
  const SuspectList& suspects() const { return suspects_; }

  // The tiles of the list that /api/suspects shows with their bests.
  static constexpr size_t kSuspectsShown = 96;

 private:
  using Bytes = std::shared_ptr<const std::string>;
  // A JSON body kept until the figures change.
  struct Cached {
    uint64_t version = UINT64_MAX;
    size_t key = 0;
    Bytes body;
  };
  Bytes CachedJson(Cached& slot, size_t key, std::string (Dashboard::*make)(size_t) const) const;
  std::string MakeStatus(size_t) const;
  std::string MakeLeaderboard(size_t) const;
  std::string MakeHistory(size_t points) const;
  std::string MakeGallery(size_t) const;
  std::string MakeSuspects(size_t) const;

  DashboardAnswer Route(std::string_view path, std::string_view query,
                        std::string_view ifNoneMatch) const;
  DashboardAnswer Picture(uint32_t tile, bool composite, std::string_view ifNoneMatch) const;

  DashboardState state_;
  TilePictures pictures_;
  bool appLink_ = false;
  mutable std::mutex cacheMutex_;
  mutable Cached status_, leaderboard_, history_, gallery_, suspectsJson_;
  // Last: its thread stops before the rest goes.
  SuspectList suspects_;
};

}  // namespace tb::server
