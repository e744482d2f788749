// Makes a folder a ready dataset from the contest server: fetches the
// manifest and the archive (resuming a download an earlier try left in
// the folder), checks the archive and every file's SHA-256 as it arrives,
// before any file is placed, places the files by safe saves, ranks the
// candidates into "nearest.bin" and checks it against the server's. Memory
// stays bounded whatever the archive's size, and nothing is written unless
// the folder's disk has the room for the rest of the archive, the files
// and the ranking. What a run leaves behind never looks
// like a complete dataset unless it is one: "nearest.bin", without which
// no program takes the folder, is placed last, and one already there is
// taken away before any image is replaced.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "data/result.h"
#include "sync/exchange_options.h"

namespace tb::dataset {

// The folder, inside the dataset folder, that holds a run's unfinished
// work: the archive downloaded so far and the manifest it belongs to.
inline constexpr const char* kFetchWorkFolder = ".tilebreaker-fetch";

// The archive is checked as it arrives, within Download: Check is not a
// step of its own.
enum class FetchStep { Manifest, Compare, Download, Check, Place, Rank };

struct FetchProgress {
  FetchStep step = FetchStep::Manifest;
  uint64_t done = 0, total = 0;  // total 0: no measure of this step
  // Download: the bytes an earlier try had fetched when this one began.
  uint64_t from = 0;
};

struct FetchOptions {
  std::string address;  // the server's
  std::filesystem::path dir;
  bool force = false;    // replace files that differ from the server's
  unsigned threads = 0;  // for the ranking; 0: all cores
  // Called on the calling thread as the steps go.
  std::function<void(const FetchProgress&)> progress;
  // The server exchanges; empty: sync::DatasetOptions(cancel).
  std::optional<sync::ExchangeOptions> exchange;
  // Stops the run (Cancelled) at the next wait, step or block of tiles
  // being ranked. A ranking already made and checked is kept in the work
  // folder, and the next run places it instead of ranking again.
  const std::atomic<bool>* cancel = nullptr;
};

struct FetchReport {
  size_t files = 0;   // in the manifest
  size_t placed = 0;  // written into the folder
  size_t kept = 0;    // already there with the server's bytes
  uint64_t archiveBytes = 0, resumedFrom = 0, received = 0;
  bool serverFileWritten = false;
  // False when no ranking was made: the folder's nearest.bin already
  // matched, or an earlier run that was stopped had made and checked one.
  bool ranked = false;
  double downloadSeconds = 0, placeSeconds = 0, rankSeconds = 0;
  double checkSeconds = 0;  // of downloadSeconds, spent checking the archive
};

// Failures: NetworkFailed, Malformed or Mismatch for the server, the
// connection, a manifest beyond what a dataset can be or bytes that do not
// check (a damaged download is dropped, the next run fetches it again);
// Exists for a file in the folder that differs from the server's (nothing
// placed; `force` replaces it); NoRoom when the folder's disk lacks the
// room (nothing written); WriteFailed or ReadFailed for the folder;
// Cancelled.
Result<FetchReport> FetchDataset(const FetchOptions& options);

}  // namespace tb::dataset
