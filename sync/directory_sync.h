// The save command's exchange without a window, on a working directory:
// what `tilebreaker-cli sync` runs for scripts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "data/result.h"
#include "sync/exchange_options.h"

namespace tb::sync {

struct DirectorySyncReport {
  bool uuidCreated = false;     // "uuid.txt" was missing and has been made
  Status upload = Ok();         // outcome of the upload
  Status download = Ok();       // outcome of the download
  Status save = Ok();           // outcome of writing the merged table
  std::vector<uint32_t> taken;  // tiles whose record came from the server
  bool ok() const { return upload.ok() && download.ok() && save.ok(); }
};

// 1. Reads the directory's "breaked.bin", "last" and "uuid.txt" (making
//    the identity when the file is missing) and writes "breaked.bin" and
//    "last" back whole, each with a safe replace.
// 2. Uploads the table with the identity, then downloads the server's
//    table whatever the upload's outcome.
// 3. Merges the download by score and writes the merged table the same
//    safe way (only when some record changed).
// Fails, before any exchange, when the files cannot be read or written.
// After the exchange every outcome is in the report: the upload's, the
// download's and that of writing the merged table.
Result<DirectorySyncReport> SyncDirectory(const std::filesystem::path& dir,
                                          const std::string& address, const ExchangeOptions& upload,
                                          const ExchangeOptions& download);

}  // namespace tb::sync
