/*
 * Keeps contest uploads, contributor totals, current bests and their history in one SQLite
 * connection. Open sets the locking and journal modes, then creates or migrates the tables in a
 * single transaction, and only then prepares the statements that the later calls reuse. Writes go
 * through InTransaction, which holds the mutex from BEGIN to COMMIT or ROLLBACK; reads take the
 * same mutex, because a kept statement carries its bindings and cursor between calls. A failed
 * SQLite call becomes a Failure built from the connection's latest error message.
 */
#include "server/contest_store.h"

#include <sqlite3.h>

#include <array>
#include <functional>
#include <system_error>

namespace tb::server {

namespace {

// 1: the first layout. 2: uploads and contributors count unverifiable
// claims apart.
constexpr int kSchemaVersion = 2;

// Stays at the first layout, for a new file too: Migrate adds the later columns, and a column
// written both here and there would make ALTER TABLE fail as a duplicate. IF NOT EXISTS leaves the
// tables of an existing file as they are. The best table checks the tile range and the 16-byte
// record length itself; best_history has no such checks, so History tests the length when it
// reads.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS uploads(
  id INTEGER PRIMARY KEY,
  uuid TEXT NOT NULL,
  received_ms INTEGER NOT NULL,
  peer TEXT NOT NULL,
  accepted INTEGER NOT NULL,
  rejected INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS contributors(
  uuid TEXT PRIMARY KEY NOT NULL,
  first_upload_ms INTEGER NOT NULL,
  last_upload_ms INTEGER NOT NULL,
  uploads INTEGER NOT NULL,
  accepted INTEGER NOT NULL,
  rejected INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS best(
  tile INTEGER PRIMARY KEY CHECK (tile BETWEEN 0 AND 8700),
  record BLOB NOT NULL CHECK (length(record) = 16),
  score INTEGER NOT NULL,
  holder TEXT NOT NULL,
  since_ms INTEGER NOT NULL,
  upload_id INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS best_history(
  id INTEGER PRIMARY KEY,
  tile INTEGER NOT NULL,
  record BLOB NOT NULL,
  score INTEGER NOT NULL,
  holder TEXT NOT NULL,
  since_ms INTEGER NOT NULL,
  upload_id INTEGER NOT NULL);
)sql";

// A prepared statement kept for the store's life; reset after each use.
class Statement {
 public:
  Statement() = default;
  // Finalizing a null handle does nothing, so a Statement that was never prepared, or whose
  // prepare failed, can be destroyed too.
  ~Statement() { sqlite3_finalize(s_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Call this once per object: a second call would overwrite the handle without finalizing the
  // first. The persistent flag tells SQLite that the statement will be kept for a long time.
  bool prepare(sqlite3* db, const char* sql) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr) == SQLITE_OK;
  }
  sqlite3_stmt* get() { return s_; }
  // Parameters count from 1, as in ?1. SQLITE_TRANSIENT makes SQLite copy the bytes during the
  // call, so the caller's buffer may go away before the statement runs.
  bool text(int i, std::string_view v) {
    return sqlite3_bind_text(s_, i, v.data(), int(v.size()), SQLITE_TRANSIENT) == SQLITE_OK;
  }
  bool integer(int i, int64_t v) { return sqlite3_bind_int64(s_, i, v) == SQLITE_OK; }
  bool blob(int i, const void* p, int n) {
    return sqlite3_bind_blob(s_, i, p, n, SQLITE_TRANSIENT) == SQLITE_OK;
  }
  // Runs a statement that returns no rows.
  bool run() {
    // The result of the step is saved before the reset, which must happen on failure too, so that
    // the statement can be bound again. Only SQLITE_DONE counts as success; a returned row gives
    // false.
    int rc = sqlite3_step(s_);
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
    return rc == SQLITE_DONE;
  }
  // For statements that are stepped by hand. Row data obtained from SQLite becomes invalid here,
  // so it must be decoded or copied first.
  void reset() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }

 private:
  sqlite3_stmt* s_ = nullptr;
};

}  // namespace

// Prepare creates these against db_, and each belongs to that one connection. Use them only while
// holding mutex_.
struct ContestStore::Statements {
  Statement begin, commit, rollback;
  Statement insertUpload, upsertContributor, upsertBest, insertHistory;
  Statement loadBests, contributor, history, deleteBest;
};

// The message is that of the latest call on the connection, so call this before another statement,
// such as a rollback, replaces it.
Failure ContestStore::Fail(const char* what) const {
  return Failure{Error::DatabaseFailed, std::string(what) + ": " + sqlite3_errmsg(db_)};
}

Status ContestStore::Exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return Fail(sql);
  return Ok();
}

// From the creation of the store object on, an early return destroys it. That closes the
// connection, and SQLite then rolls back a setup transaction that was not committed, so a failed
// migration leaves the tables as they were.
Result<std::unique_ptr<ContestStore>> ContestStore::Open(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // create_directories reports no error for a folder that already exists, so the error code is
  // tested and not the return value.
  if (ec || !std::filesystem::is_directory(dir))
    return Failure{Error::DatabaseFailed, dir.string() + ": cannot create the folder"};
  std::unique_ptr<ContestStore> store(new ContestStore);
  const std::string path = (dir / kDatabaseFileName).string();
  int rc =
      sqlite3_open_v2(path.c_str(), &store->db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a connection even when opening fails, and the message is read from
    // it. The handle is null only when no memory could be had for it. The store's destructor
    // closes it in either case.
    std::string why = store->db_ ? sqlite3_errmsg(store->db_) : "out of memory";
    return Failure{Error::DatabaseFailed, path + ": " + why};
  }
  // Extended codes keep the primary code in the low byte and add detail above it, which is why the
  // busy test below masks with 0xFF. For example, SQLITE_BUSY_RECOVERY is 261, and 261 & 0xFF is
  // 5, SQLITE_BUSY.
  sqlite3_extended_result_codes(store->db_, 1);
  // A lock held by another process is waited for up to one second before a statement fails as
  // busy.
  sqlite3_busy_timeout(store->db_, 1000);
  // Exclusive locking, taken by the first write below and kept until close.
  auto setupFailed = [&](const Failure& f) {
    if ((sqlite3_errcode(store->db_) & 0xFF) == SQLITE_BUSY)
      return Failure{Error::DatabaseFailed, path + ": in use by another server"};
    return Failure{Error::DatabaseFailed, path + ": " + f.detail};
  };
  // The order matters. Exclusive locking comes before WAL so that the first WAL access already
  // uses it, and neither the journal mode nor the synchronous level can be changed once a
  // transaction is open. BEGIN EXCLUSIVE then takes the write lock, which is where a file held by
  // another server shows up as busy.
  for (const char* sql : {"PRAGMA locking_mode=EXCLUSIVE", "PRAGMA journal_mode=WAL",
                          "PRAGMA synchronous=FULL", "BEGIN EXCLUSIVE"})
    if (auto st = store->Exec(sql); !st) return setupFailed(st.failure());
  if (auto st = store->Exec(kSchema); !st) return st.failure();
  if (auto st = store->Migrate(); !st) return st.failure();
  if (auto st = store->Exec("COMMIT"); !st) return st.failure();
  // Must follow Migrate: some of the statements name the unverifiable columns, which do not exist
  // in the first layout, and SQLite resolves column names while preparing.
  if (auto st = store->Prepare(); !st) return st.failure();
  return store;
}

// Brings a database of an earlier layout (or a new one, created in the
// first layout above) to the current one, inside the opening transaction.
Status ContestStore::Migrate() {
  // user_version is a number SQLite keeps in the database header, 0 until it is set. A new file
  // therefore reads 0 and takes the same step as layout 1, while a file at layout 2 skips it.
  sqlite3_stmt* q = nullptr;
  if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &q, nullptr) != SQLITE_OK)
    return Fail("PRAGMA user_version");
  int version = 0;
  if (sqlite3_step(q) == SQLITE_ROW) version = sqlite3_column_int(q, 0);
  sqlite3_finalize(q);
  // A later layout is refused before anything is altered.
  if (version > kSchemaVersion)
    return Failure{Error::DatabaseFailed,
                   "written by a newer server (layout " + std::to_string(version) + ")"};
  // DEFAULT 0 gives the existing rows a value, which SQLite demands when a NOT NULL column is
  // added. A further layout needs its own step after this one, so that an old file passes through
  // them in turn.
  if (version < 2) {
    for (const char* sql :
         {"ALTER TABLE uploads ADD COLUMN unverifiable INTEGER NOT NULL DEFAULT 0",
          "ALTER TABLE contributors ADD COLUMN unverifiable INTEGER NOT NULL DEFAULT 0"})
      if (auto st = Exec(sql); !st) return st;
  }
  return Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
}

Status ContestStore::Prepare() {
  st_ = std::make_unique<Statements>();
  struct Item {
    Statement* s;
    const char* sql;
  };
  // Each member of Statements needs an entry here. The array size must match the list: a size too
  // large would leave an entry with a null pointer, which the loop below would follow.
  const std::array<Item, 11> items{{
      {&st_->begin, "BEGIN IMMEDIATE"},
      {&st_->commit, "COMMIT"},
      {&st_->rollback, "ROLLBACK"},
      {&st_->insertUpload,
       "INSERT INTO uploads(uuid, received_ms, peer, accepted, rejected, unverifiable)"
       " VALUES(?1, ?2, ?3, ?4, ?5, ?6)"},
      {&st_->upsertContributor,
       "INSERT INTO contributors(uuid, first_upload_ms, last_upload_ms, uploads, accepted, "
       "rejected, unverifiable)"
       " VALUES(?1, ?2, ?2, 1, ?3, ?4, ?5) ON CONFLICT(uuid) DO UPDATE SET"
       " last_upload_ms = excluded.last_upload_ms, uploads = uploads + 1,"
       " accepted = accepted + excluded.accepted, rejected = rejected + excluded.rejected,"
       " unverifiable = unverifiable + excluded.unverifiable"},
      {&st_->upsertBest,
       "INSERT OR REPLACE INTO best(tile, record, score, holder, since_ms, upload_id)"
       " VALUES(?1, ?2, ?3, ?4, ?5, ?6)"},
      {&st_->insertHistory,
       "INSERT INTO best_history(tile, record, score, holder, since_ms, upload_id)"
       " VALUES(?1, ?2, ?3, ?4, ?5, ?6)"},
      {&st_->loadBests, "SELECT tile, record FROM best"},
      {&st_->contributor,
       "SELECT uploads, accepted, rejected, unverifiable FROM contributors WHERE uuid = ?1"},
      {&st_->history,
       "SELECT record, holder, since_ms, upload_id FROM best_history WHERE tile = ?1"
       " ORDER BY score, id"},
      {&st_->deleteBest, "DELETE FROM best WHERE tile = ?1"},
  }};
  for (const Item& it : items)
    if (!it.s->prepare(db_, it.sql)) return Fail(it.sql);
  return Ok();
}

ContestStore::~ContestStore() {
  st_.reset();  // statements first: a connection with open statements does not close
  // Open relies on this to close the connection after a failed setup as well.
  if (db_) sqlite3_close(db_);
}

Result<RecordTable> ContestStore::LoadBests() {
  std::lock_guard lock(mutex_);
  RecordTable table;
  FillEmpty(table);
  Statement& s = st_->loadBests;
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    // The tile is read in 64 bits and checked before it becomes an index, so a value outside the
    // table cannot be narrowed into a valid one.
    int64_t tile = sqlite3_column_int64(s.get(), 0);
    // The blob points into SQLite's own memory and is valid only until the next step or reset, so
    // the record is decoded within this pass.
    const void* blob = sqlite3_column_blob(s.get(), 1);
    int n = sqlite3_column_bytes(s.get(), 1);
    // One bad row fails the whole load instead of being left out, which would make the tile look
    // as if it had no best.
    if (tile < 0 || tile >= int64_t{kTileCount} || n != int(kRecordBytes) || !blob) {
      s.reset();
      return Failure{Error::DatabaseFailed, "damaged best row for tile " + std::to_string(tile)};
    }
    table[size_t(tile)] = DecodeRecord(static_cast<const uint8_t*>(blob));
  }
  s.reset();
  // The loop ends on errors as well as at the last row; only SQLITE_DONE means that the table is
  // complete.
  if (rc != SQLITE_DONE) return Fail("reading the best records");
  return table;
}

Status ContestStore::InTransaction(const std::function<Status()>& work) {
  // The mutex is not recursive and stays held while work runs, so work must not call a public
  // method of the store that locks it again. Work reports failure through its Status, and that is
  // what triggers the rollback.
  std::lock_guard lock(mutex_);
  if (!st_->begin.run()) return Fail("BEGIN");
  if (auto st = work(); !st) {
    st_->rollback.run();
    return st;
  }
  if (!st_->commit.run()) {
    // The message is taken before the rollback, which would replace the connection's error with
    // its own.
    Failure f = Fail("COMMIT");
    st_->rollback.run();
    return f;
  }
  return Ok();
}

Status ContestStore::CommitUploads(std::span<const UploadEntry> uploads) {
  return InTransaction([&] { return CommitUploadsLocked(uploads); });
}

// Runs inside InTransaction, with the lock held and a transaction open. Returning a failure from
// the middle is enough to undo the earlier uploads of the batch too.
Status ContestStore::CommitUploadsLocked(std::span<const UploadEntry> uploads) {
  Statements& s = *st_;
  for (const UploadEntry& u : uploads) {
    const auto accepted = int64_t(u.changes.size());
    bool ok = s.insertUpload.text(1, u.uuid) && s.insertUpload.integer(2, u.receivedMs) &&
              s.insertUpload.text(3, u.peer) && s.insertUpload.integer(4, accepted) &&
              s.insertUpload.integer(5, u.rejected) && s.insertUpload.integer(6, u.unverifiable) &&
              s.insertUpload.run();
    if (!ok) return Fail("recording the upload");
    // Must be read before the best rows are written: each of those inserts moves the last row id,
    // and after one into best it would be the tile number.
    const int64_t uploadId = sqlite3_last_insert_rowid(db_);
    // The receive time is bound once and used for both the first and the last upload. For a known
    // uuid the conflict branch leaves first_upload_ms alone and adds to the counts: 10 accepted
    // before and 3 now give 13, with uploads one higher.
    ok = s.upsertContributor.text(1, u.uuid) && s.upsertContributor.integer(2, u.receivedMs) &&
         s.upsertContributor.integer(3, accepted) && s.upsertContributor.integer(4, u.rejected) &&
         s.upsertContributor.integer(5, u.unverifiable) && s.upsertContributor.run();
    if (!ok) return Fail("counting the contributor's upload");
    for (const BestChange& c : u.changes) {
      uint8_t bytes[kRecordBytes];
      EncodeRecord(c.record, bytes);
      // Both statements number their parameters alike, so one set of binds serves them. The best
      // row for the tile is replaced while the history gains a row; if a tile changes twice in a
      // batch, the later change stays in best and both stay in the history.
      for (Statement* row : {&s.upsertBest, &s.insertHistory}) {
        ok = row->integer(1, c.tile) && row->blob(2, bytes, int(kRecordBytes)) &&
             row->integer(3, c.record.score) && row->text(4, u.uuid) &&
             row->integer(5, u.receivedMs) && row->integer(6, uploadId) && row->run();
        if (!ok) return Fail("storing a best record");
      }
    }
  }
  return Ok();
}

Result<std::optional<ContributorStats>> ContestStore::Contributor(std::string_view canonicalUuid) {
  std::lock_guard lock(mutex_);
  Statement& s = st_->contributor;
  if (!s.text(1, canonicalUuid)) return Fail("looking up a contributor");
  // The uuid is the primary key, so there is at most one row and one step is enough. An unknown
  // uuid gives an empty optional, not a failure.
  int rc = sqlite3_step(s.get());
  std::optional<ContributorStats> out;
  if (rc == SQLITE_ROW) {
    // The values are filled in by position, so the column order of the SELECT and the field order
    // of ContributorStats must change together.
    out = ContributorStats{
        uint64_t(sqlite3_column_int64(s.get(), 0)), uint64_t(sqlite3_column_int64(s.get(), 1)),
        uint64_t(sqlite3_column_int64(s.get(), 2)), uint64_t(sqlite3_column_int64(s.get(), 3))};
  }
  s.reset();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail("looking up a contributor");
  return out;
}

Result<std::vector<StoredRecord>> ContestStore::History(uint32_t tile) {
  std::lock_guard lock(mutex_);
  Statement& s = st_->history;
  if (!s.integer(1, tile)) return Fail("reading the history of bests");
  std::vector<StoredRecord> out;
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    const void* blob = sqlite3_column_blob(s.get(), 0);
    // A row whose record has the wrong length is skipped here, unlike in LoadBests, and the rest
    // of the history is still returned.
    if (!blob || sqlite3_column_bytes(s.get(), 0) != int(kRecordBytes)) continue;
    StoredRecord r;
    r.record = DecodeRecord(static_cast<const uint8_t*>(blob));
    const unsigned char* holder = sqlite3_column_text(s.get(), 1);
    // SQLite returns null for a NULL column or when memory runs out, and a std::string must not be
    // built from a null pointer.
    r.holder = holder ? reinterpret_cast<const char*>(holder) : "";
    r.sinceMs = sqlite3_column_int64(s.get(), 2);
    r.uploadId = sqlite3_column_int64(s.get(), 3);
    out.push_back(std::move(r));
  }
  s.reset();
  if (rc != SQLITE_DONE) return Fail("reading the history of bests");
  return out;
}

Status ContestStore::ReplaceBests(std::span<const BestReplacement> replacements) {
  // The return type is spelled out because the lambda returns both a Failure and the result of
  // Ok().
  return InTransaction([&]() -> Status {
    for (const BestReplacement& r : replacements) {
      bool ok;
      if (r.record) {
        uint8_t bytes[kRecordBytes];
        EncodeRecord(r.record->record, bytes);
        Statement& u = st_->upsertBest;
        // Holder, time and upload id come from the earlier record, so a best set back still names
        // who brought it and when.
        ok = u.integer(1, r.tile) && u.blob(2, bytes, int(kRecordBytes)) &&
             u.integer(3, r.record->record.score) && u.text(4, r.record->holder) &&
             u.integer(5, r.record->sinceMs) && u.integer(6, r.record->uploadId) && u.run();
      } else {
        // Deleting a tile that has no row also succeeds, so an empty replacement can be repeated
        // without harm.
        ok = st_->deleteBest.integer(1, r.tile) && st_->deleteBest.run();
      }
      if (!ok) return Fail("setting a best back");
    }
    return Ok();
  });
}

Result<DashboardSeed> ContestStore::LoadDashboardSeed() {
  std::lock_guard lock(mutex_);
  DashboardSeed seed;
  // Runs one read-only query, handing each row to take; false when the
  // query cannot run to its end.
  auto each = [&](const char* sql, auto take) {
    // These queries are not among the kept statements: each is prepared here and finalized when
    // the lambda returns, before the next one starts.
    Statement s;
    if (!s.prepare(db_, sql)) return false;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) take(s.get());
    return rc == SQLITE_DONE;
  };
  auto text = [](sqlite3_stmt* s, int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return std::string(p ? p : "");
  };
  bool ok = each("SELECT tile, holder, since_ms FROM best", [&](sqlite3_stmt* s) {
    seed.holders.push_back(
        {uint32_t(sqlite3_column_int64(s, 0)), text(s, 1), sqlite3_column_int64(s, 2)});
  });
  // Each query runs only if the ones before it reached their end. Ordering by id gives the order
  // in which the changes were written.
  ok = ok &&
       each("SELECT tile, score, since_ms FROM best_history ORDER BY id", [&](sqlite3_stmt* s) {
         seed.history.push_back({uint32_t(sqlite3_column_int64(s, 0)),
                                 uint32_t(sqlite3_column_int64(s, 1)), sqlite3_column_int64(s, 2)});
       });
  ok = ok && each("SELECT uuid, uploads, accepted, last_upload_ms FROM contributors",
                  [&](sqlite3_stmt* s) {
                    seed.contributors.push_back({text(s, 0), uint64_t(sqlite3_column_int64(s, 1)),
                                                 uint64_t(sqlite3_column_int64(s, 2)),
                                                 sqlite3_column_int64(s, 3)});
                  });
  ok = ok && each("SELECT count(*) FROM uploads",
                  [&](sqlite3_stmt* s) { seed.uploads = uint64_t(sqlite3_column_int64(s, 0)); });
  if (!ok) return Fail("reading the dashboard's figures");
  return seed;
}

}  // namespace tb::server
