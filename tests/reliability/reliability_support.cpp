/*
 * Prepares what the tests of one process share and wraps their exchanges with the server. The
 * dataset is written and its verifier built on first use, and each launch then gets its own data
 * path and log under a new temporary root. Folders made here go into one list, which an exit
 * handler deletes. The database check bypasses the server and opens the file through SQLite.
 */
#include "tests/reliability/reliability_support.h"

#include <sqlite3.h>

#include <cstdlib>
#include <vector>

#include "sync/exchange_options.h"
#include "tests/reliability/upload_workload.h"
#include "tests/support/fixture_dataset.h"

#ifndef TB_SERVER_BINARY
#error "TB_SERVER_BINARY must name the tilebreaker-server program"
#endif

namespace tb::reliability {

namespace {

// The vector is allocated once and never freed, so it is still valid when the exit handler walks
// it. It has no lock, so folders must be made from one thread at a time.
std::vector<std::filesystem::path>& Owned() {
  static auto* dirs = [] {
    auto* v = new std::vector<std::filesystem::path>;
    std::atexit([] {
      for (const auto& d : Owned()) std::filesystem::remove_all(d);
    });
    return v;
  }();
  return *dirs;
}

std::filesystem::path OwnedTempDir(const char* prefix) {
  auto dir = testing::MakeTempDir(prefix);
  Owned().push_back(dir);
  return dir;
}

sync::ExchangeOptions ShortOptions() {
  sync::ExchangeOptions o;
  o.waitTimeout = sync::Millis(10'000);
  o.deadline = sync::Millis(30'000);
  o.addressTries = 1;
  return o;
}

}  // namespace

const std::filesystem::path& DatasetDir() {
  static const std::filesystem::path dir = OwnedTempDir("tb-reliability-dataset");
  return dir;
}

// The static initializer writes the dataset exactly once, and later callers share the same
// verifier. DatasetDir() alone gives only the folder, so code that needs the files must come
// through here first.
std::shared_ptr<const server::ScoreVerifier> Verifier() {
  static const auto verifier = WriteDataset(DatasetDir(), kLastTarget);
  return verifier;
}

ServerLaunch FreshLaunch(const std::string& address) {
  Verifier();  // writes the dataset on first use
  const auto root = OwnedTempDir("tb-reliability-server");
  ServerLaunch l;
  l.binary = TB_SERVER_BINARY;
  l.dataDir = root / "data";
  l.datasetDir = DatasetDir();
  l.address = address;
  l.logFile = root / "server.log";
  return l;
}

ContributorUuid UuidNumber(uint32_t n) {
  // Different n give different Uuids because the last word is n itself. The product wraps modulo
  // 2^32: n = 2 gives 1013904226.
  return ContributorUuid{{0x7E570000u + n, n * 2654435761u, 0xC0FFEEu, n}};
}

Status Upload(const std::string& address, uint32_t contributor, const RecordTable& table) {
  return sync::UploadRecords(address, UuidNumber(contributor), table, ShortOptions());
}

Result<RecordTable> Download(const std::string& address) {
  return sync::DownloadRecords(address, ShortOptions());
}

std::string IntegrityCheck(const std::filesystem::path& databaseFile) {
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database that would
  // pass the check. Write access lets SQLite recover from a journal left by a killed server.
  if (sqlite3_open_v2(databaseFile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::string e = db ? sqlite3_errmsg(db) : "cannot open";
    sqlite3_close(db);
    return e;
  }
  std::string result;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK) {
    // A sound database yields the single row "ok", a damaged one a row for each problem, joined
    // here with "; ".
    while (sqlite3_step(st) == SQLITE_ROW) {
      if (!result.empty()) result += "; ";
      result += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
  } else {
    result = sqlite3_errmsg(db);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return result;
}

}  // namespace tb::reliability
