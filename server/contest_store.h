// The server's database: one SQLite file in the data folder, in WAL mode
// with full synchronisation, so a committed transaction survives a crash
// or a power cut. It holds every upload with its counts, each
// contributor's totals, the best record of every tile with its holder and
// time, and the history of best changes. Only parameterised statements.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/record_table.h"
#include "data/result.h"
#include "server/contest_server.h"

struct sqlite3;

namespace tb::server {

inline constexpr const char* kDatabaseFileName = "contest.sqlite";

struct BestChange {
  uint32_t tile = 0;
  TileRecord record;
};

// One upload as it is written: who, when, and what it changed.
struct UploadEntry {
  std::string uuid;        // canonical upper-case text
  std::string peer;        // address of the client
  int64_t receivedMs = 0;  // Unix time in milliseconds
  uint32_t rejected = 0;
  uint32_t unverifiable = 0;        // claims the server could not score; not held against it
  std::vector<BestChange> changes;  // accepted records, now their tiles' bests
};

// A record as the history of bests keeps it: who brought it, and when.
struct StoredRecord {
  TileRecord record;
  std::string holder;
  int64_t sinceMs = 0;
  int64_t uploadId = 0;
};

// A tile's best set back at start: to an earlier record, or none.
struct BestReplacement {
  uint32_t tile = 0;
  std::optional<StoredRecord> record;
};

// What the public dashboard starts from: who holds each best and since
// when, every change of a best in the order it was made, and each
// contributor's totals. Read once at start-up.
struct DashboardSeed {
  struct Holder {
    uint32_t tile = 0;
    std::string uuid;
    int64_t sinceMs = 0;
  };
  struct Change {
    uint32_t tile = 0;
    uint32_t score = 0;
    int64_t timeMs = 0;
  };
  struct Contributor {
    std::string uuid;
    uint64_t uploads = 0;
    uint64_t accepted = 0;
    int64_t lastUploadMs = 0;
  };
  std::vector<Holder> holders;
  std::vector<Change> history;  // oldest first
  std::vector<Contributor> contributors;
  uint64_t uploads = 0;
};

class ContestStore {
 public:
  // Opens or creates dir/contest.sqlite, creating dir when missing. The
  // file stays locked for this store's life: a second server on the same
  // folder fails here instead of serving a diverging table.
  static Result<std::unique_ptr<ContestStore>> Open(const std::filesystem::path& dir);
  ~ContestStore();
  ContestStore(const ContestStore&) = delete;
  ContestStore& operator=(const ContestStore&) = delete;

  // The stored best of every tile; empty records where none.
  Result<RecordTable> LoadBests();

  // Writes the uploads in one transaction, in order. Durable on success;
  // on failure nothing of them is stored.
  Status CommitUploads(std::span<const UploadEntry> uploads);

  Result<std::optional<ContributorStats>> Contributor(std::string_view canonicalUuid);

  // Every record that was ever the tile's best, lowest score first, of
  // equal scores the earliest first.
  Result<std::vector<StoredRecord>> History(uint32_t tile);

  // Sets the bests of the given tiles in one transaction (removing the row
  // where no record is given); the history stays as it is.
  Status ReplaceBests(std::span<const BestReplacement> replacements);

  // Reads everything the dashboard needs (not on any request's path).
  Result<DashboardSeed> LoadDashboardSeed();

 private:
  ContestStore() = default;
  Status Exec(const char* sql);
  Status Prepare();
  Status Migrate();
  Status CommitUploadsLocked(std::span<const UploadEntry> uploads);
  // Runs work between BEGIN and COMMIT under the store's lock; rolls back
  // when it or the commit fails.
  Status InTransaction(const std::function<Status()>& work);
  Failure Fail(const char* what) const;

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  struct Statements;
  std::unique_ptr<Statements> st_;
};

}  // namespace tb::server
