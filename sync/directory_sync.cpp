/*
 * Carries one working directory through an exchange: load, write back, upload, download, merge,
 * save. Failures up to the write-back end the call; later ones go into the report, which is still
 * returned as a success, so callers must look at its ok().
 */
#include "sync/directory_sync.h"

#include <memory>

#include "data/local_files.h"

namespace tb::sync {

Result<DirectorySyncReport> SyncDirectory(const std::filesystem::path& dir,
                                          const std::string& address, const ExchangeOptions& upload,
                                          const ExchangeOptions& download) {
  DirectorySyncReport report;
  auto table = std::make_unique<RecordTable>();
  if (auto s = LoadRecordTable(dir, *table); !s) return s.failure();
  const uint32_t tile = LoadLastTile(dir);
  auto uuid = LoadContributorUuid(dir);
  if (!uuid) return uuid.failure();
  report.uuidCreated = uuid.value().created;

  // Writing before the exchange shows that the directory can be written while nothing has been
  // sent yet.
  if (auto s = SaveRecordTable(dir, *table); !s) return s.failure();
  if (auto s = SaveLastTile(dir, tile); !s) return s.failure();

  report.upload = UploadRecords(address, uuid.value().uuid, *table, upload);
  auto downloaded = DownloadRecords(address, download);
  if (!downloaded) {
    report.download = downloaded.failure();
    return report;
  }
  report.taken = MergeRecordTable(*table, downloaded.value());
  if (!report.taken.empty()) report.save = SaveRecordTable(dir, *table);
  return report;
}

}  // namespace tb::sync
