// A database written by an earlier server opens, keeps its contents and
// takes new uploads; one written by a newer server is left alone.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "server/contest_store.h"
#include "tests/server/server_fixture.h"
#include "tests/support/fixture_dataset.h"

namespace tb::testing {
namespace {

// The first layout, as the first servers wrote it.
constexpr const char* kFirstLayout = R"sql(
PRAGMA journal_mode=WAL;
CREATE TABLE uploads(id INTEGER PRIMARY KEY, uuid TEXT NOT NULL, received_ms INTEGER NOT NULL,
  peer TEXT NOT NULL, accepted INTEGER NOT NULL, rejected INTEGER NOT NULL);
CREATE TABLE contributors(uuid TEXT PRIMARY KEY NOT NULL, first_upload_ms INTEGER NOT NULL,
  last_upload_ms INTEGER NOT NULL, uploads INTEGER NOT NULL, accepted INTEGER NOT NULL,
  rejected INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE best(tile INTEGER PRIMARY KEY CHECK (tile BETWEEN 0 AND 8700),
  record BLOB NOT NULL CHECK (length(record) = 16), score INTEGER NOT NULL, holder TEXT NOT NULL,
  since_ms INTEGER NOT NULL, upload_id INTEGER NOT NULL);
CREATE TABLE best_history(id INTEGER PRIMARY KEY, tile INTEGER NOT NULL, record BLOB NOT NULL,
  score INTEGER NOT NULL, holder TEXT NOT NULL, since_ms INTEGER NOT NULL,
  upload_id INTEGER NOT NULL);
PRAGMA user_version=1;
)sql";

// ASSERT_EQ needs a function returning void, and a failure leaves only this helper: the calling
// test goes on.
void Sql(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << err;
}

// Leaves a closed database with one contributor, one upload and one record, which is the holder in
// best and also the only entry in best_history.
void WriteFirstLayout(const std::filesystem::path& dir, uint32_t tile, const TileRecord& r) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / server::kDatabaseFileName).c_str(), &db), SQLITE_OK);
  Sql(db, kFirstLayout);
  uint8_t bytes[kRecordBytes];
  EncodeRecord(r, bytes);
  // The record goes in as an SQL blob literal, two digits a byte: 0x0A becomes "0A", and 16 bytes
  // become 32 digits, which meets the length check on best.
  std::string hex;
  for (uint8_t b : bytes) {
    char h[3];
    std::snprintf(h, sizeof h, "%02X", b);
    hex += h;
  }
  // Both record tables end in the same six columns, so one list serves both: tile, record, score,
  // holder, since_ms 5 and upload_id 1, the upload inserted next.
  const std::string values = std::to_string(tile) + ", X'" + hex + "', " + std::to_string(r.score) +
                             ", '" + kUuidA + "', 5, 1";
  Sql(db, "INSERT INTO uploads VALUES(1, '" + std::string(kUuidA) + "', 5, '127.0.0.1', 1, 2)");
  Sql(db, "INSERT INTO contributors VALUES('" + std::string(kUuidA) + "', 5, 5, 1, 1, 2)");
  Sql(db, "INSERT INTO best VALUES(" + values + ")");
  // The columns are named because id is left out, for SQLite to assign.
  Sql(db, "INSERT INTO best_history(tile, record, score, holder, since_ms, upload_id) VALUES(" +
              values + ")");
  sqlite3_close(db);
}

// Read-only, so looking at the version neither creates nor changes the file. Gives -1 when no row
// comes back.
int UserVersion(const std::filesystem::path& dir) {
  sqlite3* db = nullptr;
  sqlite3_open_v2((dir / server::kDatabaseFileName).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &q, nullptr);
  const int v = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int(q, 0) : -1;
  sqlite3_finalize(q);
  sqlite3_close(db);
  return v;
}

TEST(ServerDatabase, FirstLayoutIsUpgradedInPlace) {
  const std::filesystem::path dir = MakeTempDir("tb-server-upgrade");
  // Tile 70 lies within the shared dataset's targets (0 to 300), so the verifier can score it.
  const TileRecord old = ScoredRecord(70, 1, {0x21, 0, 0}, {1, 2, 3, 4});
  WriteFirstLayout(dir, 70, old);
  {
    TestServer s("127.0.1.16", {}, dir);
    ASSERT_TRUE(s.started());
    EXPECT_EQ(s->CurrentTable(), BodyWith({{70, old}}));
    auto stats = s->Contributor(kUuidA);
    ASSERT_TRUE(stats.ok() && stats.value());
    EXPECT_EQ(stats.value()->uploads, 1u);
    EXPECT_EQ(stats.value()->rejected, 2u);
    // The first layout has no such count, so a contributor carried over from it must read as zero.
    EXPECT_EQ(stats.value()->unverifiable, 0u);
    // Tile 5000 has no target: an unverifiable claim, counted in the new column.
    TileRecord none;
    none.score = 1;
    ASSERT_EQ(s.Post(kUuidA, BodyWith({{5000, none}})).status, 200);
    stats = s->Contributor(kUuidA);
    ASSERT_TRUE(stats.ok() && stats.value());
    EXPECT_EQ(stats.value()->uploads, 2u);
    EXPECT_EQ(stats.value()->unverifiable, 1u);
  }
  // Read after the block above has destroyed its server, so the upgrade and the upload are both
  // finished.
  EXPECT_EQ(UserVersion(dir), 2);
  {
    TestServer again("127.0.1.16", {}, dir);  // the upgraded file opens as it is
    ASSERT_TRUE(again.started());
    // The upload held nothing for tile 70 and an unverifiable claim for 5000: the old record must
    // survive and the claim must not enter the table.
    EXPECT_EQ(again->CurrentTable(), BodyWith({{70, old}}));
  }
  std::filesystem::remove_all(dir);
}

TEST(ServerDatabase, NewerLayoutIsNotOpened) {
  const std::filesystem::path dir = MakeTempDir("tb-server-newer");
  // Creates a database in the current layout; the temporary store is gone at the end of this
  // statement, before the file is opened directly.
  ASSERT_TRUE(server::ContestStore::Open(dir).ok());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / server::kDatabaseFileName).c_str(), &db), SQLITE_OK);
  Sql(db, "PRAGMA user_version=99");
  sqlite3_close(db);
  auto opened = server::ContestStore::Open(dir);
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.failure().detail.find("newer"), std::string::npos);
  // The refusal must also leave the version mark as it was.
  EXPECT_EQ(UserVersion(dir), 99);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tb::testing
