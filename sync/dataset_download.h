// The client of the server's dataset (server/dataset_share.h): the
// manifest, and the archive into a file of its own that grows until it is
// whole. A download that stopped, for whatever reason, goes on where the
// file ends (a range request) at the next try. Same port and address as
// the record exchange; each wait is bounded, the whole transfer is not.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/result.h"
#include "sync/dataset_archive.h"
#include "sync/dataset_manifest.h"
#include "sync/exchange_options.h"

namespace tb::sync {

// The connection attempt and each later wait for the server.
inline constexpr Millis kDatasetWaitTimeout{30'000};

// Options for the dataset's exchanges: 30 s for each wait, no practical
// bound on the whole, blocking, stopped by `cancel` when it is set.
ExchangeOptions DatasetOptions(const std::atomic<bool>* cancel = nullptr);

Result<DatasetManifest> FetchManifest(const std::string& address, const ExchangeOptions& options);

// Archive bytes in the file so far, of all there are; `from` of them were
// there when this try began (the pace of this try leaves them out).
using ByteProgress = std::function<void(uint64_t done, uint64_t total, uint64_t from)>;

struct ArchiveDownload {
  uint64_t resumedFrom = 0;  // bytes the file held already
  uint64_t received = 0;     // bytes this call received
  double checkSeconds = 0;   // of this call's time, spent checking the bytes
  // Where each manifest file lies in the checked file, by manifest index.
  std::vector<ArchiveEntry> entries;
};

// Brings `part` up to the manifest's archive: asks for what it lacks and
// appends it, and checks the archive as it grows (DatasetArchiveReader),
// the bytes the file held first included, so that memory stays bounded
// whatever the archive's size. Never reads, writes or accepts more than
// the manifest's archive size, whatever the server announces or sends. A
// file that is not this archive's beginning (longer than it, or bytes that
// do not check) or one the server will not continue (it answers the whole
// archive) is started again. Fails NetworkFailed when the server or the
// connection fails, and what arrived stays in the file for the next try;
// Malformed or Mismatch when the bytes that arrive are not the manifest's
// archive, and the file is removed; WriteFailed or ReadFailed for the
// file; Cancelled.
Result<ArchiveDownload> DownloadArchive(const std::string& address, const DatasetManifest& manifest,
                                        const std::filesystem::path& part,
                                        const ByteProgress& progress,
                                        const ExchangeOptions& options);

}  // namespace tb::sync
