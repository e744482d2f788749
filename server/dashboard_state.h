// The figures of the public dashboard, kept in memory: every tile's served
// best with its holder and time, each contributor's totals, and the
// history of the contest's totals after each change of a best. Seeded once
// from the database, then brought up to date by the best table's writer
// after each durable commit, so no request ever queries the database.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/record_table.h"
#include "server/contest_store.h"

namespace tb::server {

// The first eight hexadecimal digits of a canonical Uuid: how the
// dashboard names a contributor, never by the whole identity.
std::string ContributorLabel(std::string_view canonicalUuid);

struct DashboardFigures {
  uint32_t evaluated = 0;  // served records with a score other than EmptyScore
  uint32_t exact = 0;      // of those, the ones with score 0
  uint64_t scoreSum = 0;   // sum of their scores
  uint64_t uploads = 0;
  uint32_t contributors = 0;
  std::optional<int64_t> updatedMs;  // the latest upload, if any
};

struct HistoryPoint {
  int64_t timeMs = 0;
  uint32_t tile = 0;  // whose best changed
  uint32_t score = 0;
  uint32_t exact = 0;
  uint32_t evaluated = 0;
  uint64_t scoreSum = 0;
};

struct LeaderRow {
  std::string contributor;  // ContributorLabel
  uint32_t tilesHeld = 0;
  uint64_t improvements = 0;
  uint32_t exact = 0;
  int64_t lastUploadMs = 0;
};

struct TileBest {
  uint32_t tile = 0;
  TileRecord record;
  std::optional<std::string> holder;  // ContributorLabel; none while the tile has no best
  int64_t sinceMs = 0;
  bool held() const { return holder.has_value(); }
};

class DashboardState {
 public:
  // served: the table the exchange serves; seed: the database's account.
  DashboardState(const RecordTable& served, const DashboardSeed& seed);

  // Takes the uploads of one durable commit, with only the changes that
  // became bests. Cost: linear in the uploads and their changes.
  void Apply(std::span<const UploadEntry> uploads);

  // Grows with every Apply that changed anything; for the callers' caches.
  uint64_t version() const;

  DashboardFigures Figures() const;
  // Ordered by tiles held, then improvements (both descending), then label.
  std::vector<LeaderRow> Leaderboard() const;
  // At most `points` history points, oldest first, spread evenly over the
  // whole history and always ending with the latest.
  std::vector<HistoryPoint> History(size_t points) const;
  TileBest Tile(uint32_t tile) const;
  // The n held tiles with the highest scores, highest first (ties: lower
  // tile first).
  std::vector<TileBest> Worst(size_t n) const;
  // The tiles of the latest changes of a best, newest first, each once.
  std::vector<TileBest> Latest() const;

  static constexpr size_t kLatestKept = 48;

 private:
  struct Contributor {
    std::string uuid;
    uint64_t uploads = 0;
    uint64_t improvements = 0;
    int64_t lastUploadMs = 0;
    uint32_t tilesHeld = 0;
    uint32_t exact = 0;
  };
  struct TileEntry {
    TileRecord record;
    int32_t holder = -1;  // index into contributors_
    int64_t sinceMs = 0;
  };

  size_t ContributorIndex(const std::string& uuid);
  // Moves the tile's best to the record; updates the totals and the holders.
  void ChangeBest(uint32_t tile, const TileRecord& record, int32_t holder, int64_t sinceMs);
  void NoteLatest(uint32_t tile);
  TileBest ViewOf(uint32_t tile) const;

  mutable std::mutex mutex_;
  uint64_t version_ = 0;
  std::vector<TileEntry> tiles_ = std::vector<TileEntry>(kTileCount);
  std::vector<Contributor> contributors_;
  std::map<std::string, size_t, std::less<>> byUuid_;
  DashboardFigures figures_;
  std::vector<HistoryPoint> history_;
  std::deque<uint32_t> latest_;
};

}  // namespace tb::server
