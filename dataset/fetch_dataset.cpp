#include "dataset/fetch_dataset.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "data/file_open.h"
#include "data/local_files.h"
#include "data/nearest_table.h"
#include "data/path_text.h"
#include "data/safe_save.h"
#include "data/sha256.h"
#include "dataset/parallel.h"
#include "dataset/rank_directory.h"
#include "sync/dataset_archive.h"
#include "sync/dataset_download.h"
#include "sync/server_address.h"

namespace tb::dataset {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPartFile = "dataset.tar.part";
constexpr const char* kPartManifestFile = "manifest.json";
constexpr const char* kRankingFile = "nearest.bin";
constexpr size_t kReadChunk = 1 << 20;
// Files are placed in batches of about this many bytes, read back from the
// checked archive.
constexpr size_t kPlaceBatchBytes = 8 << 20;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::span<const uint8_t> Bytes(std::string_view s) {
  return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// What the folder holds where a manifest file goes.
enum class Existing { Missing, Same, Different };

Existing Compare(const fs::path& file, const sync::ManifestFile& wanted) {
  std::error_code ec;
  const auto status = fs::symlink_status(file, ec);
  if (!fs::exists(status)) return Existing::Missing;
  if (!fs::is_regular_file(fs::status(file, ec)) || fs::file_size(file, ec) != wanted.size)
    return Existing::Different;
  auto bytes = ReadWholeFile(file, size_t(wanted.size) + 1);
  if (!bytes) return Existing::Different;
  auto digest = Sha256Of(bytes.value());
  return digest && digest.value() == wanted.sha256 ? Existing::Same : Existing::Different;
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads `count` bytes into `into` (nullptr: passes over them).
Status ReadBytes(std::FILE* file, uint8_t* into, uint64_t count, const fs::path& path) {
  std::vector<uint8_t> scratch(into ? 0 : size_t(std::min<uint64_t>(count, kReadChunk)));
  while (count > 0) {
    const size_t n = size_t(std::min<uint64_t>(count, into ? count : scratch.size()));
    if (std::fread(into ? into : scratch.data(), 1, n, file) != n)
      return Failure{Error::ReadFailed, PathText(path)};
    if (into) into += n;
    count -= n;
  }
  return Ok();
}

// A file's digest, read a piece at a time (the ranking is 74 MB).
Result<Sha256Digest> DigestOfFile(const fs::path& path) {
  File file(OpenFile(path, "rb"));
  if (!file) return Failure{Error::ReadFailed, PathText(path)};
  Sha256 hash;
  std::vector<uint8_t> chunk(kReadChunk);
  for (;;) {
    const size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
    hash.Update(std::span(chunk.data(), n));
    if (n < chunk.size()) break;
  }
  if (std::ferror(file.get())) return Failure{Error::ReadFailed, PathText(path)};
  return hash.Finish();
}

Result<bool> FileHasDigest(const fs::path& file, const Sha256Digest& digest) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return false;
  auto got = DigestOfFile(file);
  if (!got) return got.failure();
  return got.value() == digest;
}

// What a file of `size` bytes takes on disk: whole blocks of (mostly) 4 KiB.
uint64_t OnDisk(uint64_t size) {
  return (size + 4095) / 4096 * 4096;
}

std::string Megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
  return text;
}

// Nothing is written unless the folder's disk has the room for all of it.
Status CheckRoom(const fs::path& dir, uint64_t needed) {
  std::error_code ec;
  const fs::space_info space = fs::space(dir, ec);
  // A system that cannot tell: the writes fail instead, if they must.
  if (ec || space.available >= needed) return Ok();
  return Failure{Error::NoRoom, "the dataset needs " + Megabytes(needed) + " in " + PathText(dir) +
                                    ", its disk has " + Megabytes(space.available) + " free"};
}

class Run {
 public:
  explicit Run(const FetchOptions& o) : o_(o), work_(o.dir / kFetchWorkFolder) {}

  Result<FetchReport> Go();

 private:
  void Report(FetchStep step, uint64_t done = 0, uint64_t total = 0) const {
    if (o_.progress) o_.progress(FetchProgress{step, done, total});
  }
  bool Cancelled() const { return o_.cancel && o_.cancel->load(); }
  Status CheckCancel() const {
    if (Cancelled()) return Failure{Error::Cancelled, "stopped by the user"};
    return Ok();
  }
  uint64_t HeldArchiveBytes(const sync::DatasetManifest& m) const;
  Status PrepareWork(const std::string& manifestText, const sync::DatasetManifest& m);
  Status PlaceFiles(const fs::path& part, const sync::DatasetManifest& m,
                    std::span<const sync::ArchiveEntry> entries, std::span<const size_t> toPlace);
  Status Rank(const sync::DatasetManifest& m);

  const FetchOptions& o_;
  const fs::path work_;
  FetchReport report_;
};

// Whether the work folder's manifest is the one the server gives now.
bool SameArchive(const fs::path& manifestFile, const sync::DatasetManifest& m) {
  auto earlier = ReadWholeFile(manifestFile, sync::kMaxManifestBytes);
  if (!earlier) return false;
  auto parsed = sync::ParseManifest(earlier.value());
  return parsed && parsed.value().archiveSha256 == m.archiveSha256 &&
         parsed.value().archiveSize == m.archiveSize;
}

// The bytes of the archive an earlier run left for this one to go on from.
uint64_t Run::HeldArchiveBytes(const sync::DatasetManifest& m) const {
  std::error_code ec;
  const auto size = fs::file_size(work_ / kPartFile, ec);
  if (ec || size > m.archiveSize || !SameArchive(work_ / kPartManifestFile, m)) return 0;
  return uint64_t(size);
}

// The work folder keeps the partial archive only while it belongs to the
// manifest the server gives now.
Status Run::PrepareWork(const std::string& manifestText, const sync::DatasetManifest& m) {
  std::error_code ec;
  fs::create_directories(work_, ec);
  if (ec) return Failure{Error::WriteFailed, PathText(work_) + " (" + ec.message() + ")"};
  if (!SameArchive(work_ / kPartManifestFile, m)) {
    fs::remove(work_ / kPartFile, ec);
    return SaveFileAtomically(work_ / kPartManifestFile, Bytes(manifestText));
  }
  return Ok();
}

// Reads the files back from the checked archive in its order and saves
// them a batch at a time, so that memory stays bounded whatever the
// archive's size. Each file's digest is checked again on the bytes saved.
Status Run::PlaceFiles(const fs::path& part, const sync::DatasetManifest& m,
                       std::span<const sync::ArchiveEntry> entries,
                       std::span<const size_t> toPlace) {
  std::vector<size_t> order(toPlace.begin(), toPlace.end());
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return entries[a].offset < entries[b].offset; });
  File archive(OpenFile(part, "rb"));
  if (!archive) return Failure{Error::ReadFailed, PathText(part)};
  uint64_t at = 0;
  size_t placed = 0;
  std::vector<std::vector<uint8_t>> held;
  std::vector<FileToSave> saves;
  size_t heldBytes = 0;
  auto save = [&]() -> Status {
    if (auto s = SaveFilesAtomically(saves); !s) return s;
    placed += saves.size();
    Report(FetchStep::Place, placed, toPlace.size());
    held.clear();
    saves.clear();
    heldBytes = 0;
    return CheckCancel();
  };
  for (size_t i : order) {
    const sync::ArchiveEntry& e = entries[i];
    if (auto s = ReadBytes(archive.get(), nullptr, e.offset - at, part); !s) return s;
    std::vector<uint8_t>& bytes = held.emplace_back(size_t(e.size));
    if (auto s = ReadBytes(archive.get(), bytes.data(), e.size, part); !s) return s;
    at = e.offset + e.size;
    auto digest = Sha256Of(bytes);
    if (!digest) return digest.failure();
    if (digest.value() != m.files[i].sha256)
      return Failure{Error::Mismatch, PathText(part) + " changed after it was checked"};
    saves.push_back(FileToSave{o_.dir / PathFromUtf8(m.files[i].path), bytes});
    heldBytes += bytes.size();
    if (heldBytes >= kPlaceBatchBytes)
      if (auto s = save(); !s) return s;
  }
  return saves.empty() ? Ok() : save();
}

Status Run::Rank(const sync::DatasetManifest& m) {
  Report(FetchStep::Rank);
  const auto start = Clock::now();
  const fs::path made = work_ / kRankingFile;
  // A ranking an earlier run made and checked, and was stopped before it
  // could place, is the server's: it is placed without ranking again.
  auto kept = FileHasDigest(made, m.nearestSha256);
  if (!kept || !kept.value()) {
    RankDirectoryOptions ro;
    ro.threads = o_.threads;
    ro.out = made;
    ro.cancel = o_.cancel;
    ro.digest = true;
    ro.progress = [this](const ProgressReport& r) { Report(FetchStep::Rank, r.done, r.total); };
    auto ranked = RankDirectory(o_.dir, ro);
    if (!ranked) return ranked.failure();
    if (ranked.value().sha256 != m.nearestSha256)
      return Failure{Error::Mismatch,
                     "the ranking made here differs from the server's nearest.bin"};
    report_.ranked = true;
  }
  // A stop now keeps the checked ranking in the work folder for the next run.
  if (auto s = CheckCancel(); !s) return s;
  // Saved safely where it was made; the rename puts it in place whole (a
  // crash that undoes it leaves no ranking, which the next run makes).
  // (Not every system renames over an existing file: the old one goes
  // first, and the folder is without a ranking for that moment.)
  std::error_code ec;
  fs::remove(o_.dir / kNearestFile, ec);
  fs::rename(made, o_.dir / kNearestFile, ec);
  if (ec)
    return Failure{Error::WriteFailed, PathText(o_.dir / kNearestFile) + " (" + ec.message() + ")"};
  report_.rankSeconds = SecondsSince(start);
  return Ok();
}

Result<FetchReport> Run::Go() {
  const sync::ExchangeOptions exchange =
      o_.exchange ? *o_.exchange : sync::DatasetOptions(o_.cancel);
  std::error_code ec;

  Report(FetchStep::Manifest);
  auto fetched = sync::FetchManifest(o_.address, exchange);
  if (!fetched) return fetched.failure();
  const sync::DatasetManifest& m = fetched.value();
  report_.files = m.files.size();
  report_.archiveBytes = m.archiveSize;

  // What is there already: the same bytes are kept, other bytes are in the
  // way unless they may be replaced.
  std::vector<Existing> existing(m.files.size());
  {
    std::atomic<size_t> compared{0};
    ParallelFor(m.files.size(), 0, [&](size_t i) {
      existing[i] = Compare(o_.dir / PathFromUtf8(m.files[i].path), m.files[i]);
      compared.fetch_add(1);
    });
    Report(FetchStep::Compare, compared.load(), m.files.size());
  }
  std::vector<size_t> toPlace;
  uint64_t placeBytes = 0;
  for (size_t i = 0; i < m.files.size(); ++i) {
    if (existing[i] == Existing::Same) {
      ++report_.kept;
      continue;
    }
    if (existing[i] == Existing::Different && !o_.force)
      return Failure{Error::Exists, PathText(o_.dir / PathFromUtf8(m.files[i].path)) +
                                        " differs from the server's (--force replaces it)"};
    toPlace.push_back(i);
    placeBytes += OnDisk(m.files[i].size);
  }
  if (auto s = CheckCancel(); !s) return s.failure();
  const fs::path ranking = o_.dir / kNearestFile;
  auto serversRanking = FileHasDigest(ranking, m.nearestSha256);
  const bool rankingThere = serversRanking && serversRanking.value();

  // Room for the rest of the archive, the files beside it and the ranking,
  // before anything is written.
  const uint64_t held = toPlace.empty() ? 0 : HeldArchiveBytes(m);
  const uint64_t needed = (toPlace.empty() ? 0 : OnDisk(m.archiveSize - held) + placeBytes) +
                          (rankingThere ? 0 : OnDisk(kNearestTableBytes));
  fs::create_directories(o_.dir, ec);
  if (ec) return Failure{Error::WriteFailed, PathText(o_.dir) + " (" + ec.message() + ")"};
  if (auto s = CheckRoom(o_.dir, needed); !s) return s.failure();
  auto remembered = sync::RememberServerAddress(o_.dir, o_.address);
  if (!remembered) return remembered.failure();
  report_.serverFileWritten = remembered.value();

  bool rankingReady = rankingThere;
  if (!toPlace.empty()) {
    if (auto s = PrepareWork(sync::ManifestJson(m), m); !s) return s.failure();
    const fs::path part = work_ / kPartFile;
    auto start = Clock::now();
    // The archive is checked as it arrives: what is in the file then reads
    // as the manifest's archive.
    auto download = sync::DownloadArchive(
        o_.address, m, part,
        [this](uint64_t done, uint64_t total, uint64_t from) {
          if (o_.progress) o_.progress(FetchProgress{FetchStep::Download, done, total, from});
        },
        exchange);
    if (!download) return download.failure();
    report_.resumedFrom = download.value().resumedFrom;
    report_.received = download.value().received;
    report_.downloadSeconds = SecondsSince(start);
    report_.checkSeconds = download.value().checkSeconds;
    if (auto s = CheckCancel(); !s) return s.failure();

    // The folder must not look complete while its images change: the
    // ranking goes first (kept aside when it is the server's, so that it
    // need not be made again).
    Report(FetchStep::Place, 0, toPlace.size());
    start = Clock::now();
    const fs::path aside = work_ / kRankingFile;
    bool setAside = false;
    if (fs::exists(fs::symlink_status(ranking, ec))) {
      setAside = rankingThere;
      if (setAside) {
        fs::remove(aside, ec);
        fs::rename(ranking, aside, ec);
        if (ec) setAside = false;
      }
      if (!setAside) fs::remove(ranking, ec);
      std::error_code gone;
      if (fs::exists(fs::symlink_status(ranking, gone)))
        return Failure{Error::WriteFailed, PathText(ranking) + " cannot be taken away"};
    }
    rankingReady = false;
    for (const char* sub : {"original_tiles", "original_masks", "unical"}) {
      fs::create_directories(o_.dir / sub, ec);
      if (ec)
        return Failure{Error::WriteFailed, PathText(o_.dir / sub) + " (" + ec.message() + ")"};
    }
    if (auto s = PlaceFiles(part, m, download.value().entries, toPlace); !s) {
      // Bytes that no longer check would only be placed again.
      if (s.error() == Error::Mismatch) fs::remove(part, ec);
      return s.failure();
    }
    report_.placed = toPlace.size();
    report_.placeSeconds = SecondsSince(start);
    // A rename back that a crash undoes leaves the folder without a
    // ranking, which the next run makes again.
    if (setAside) {
      fs::rename(aside, ranking, ec);
      rankingReady = !ec;
    }
  }
  if (!rankingReady)
    if (auto s = Rank(m); !s) return s.failure();
  fs::remove_all(work_, ec);
  return report_;
}

}  // namespace

Result<FetchReport> FetchDataset(const FetchOptions& options) {
  return Run(options).Go();
}

}  // namespace tb::dataset
