#include "dataset/fetch_dataset.h"

#include <chrono>
#include <vector>

#include "data/local_files.h"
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

Result<bool> FileHasDigest(const fs::path& file, const Sha256Digest& digest) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return false;
  auto bytes = ReadWholeFile(file, size_t(1) << 31);
  if (!bytes) return bytes.failure();
  auto got = Sha256Of(bytes.value());
  if (!got) return got.failure();
  return got.value() == digest;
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
  Status PrepareWork(const std::string& manifestText, const sync::DatasetManifest& m);
  Status Rank(const sync::DatasetManifest& m);

  const FetchOptions& o_;
  const fs::path work_;
  FetchReport report_;
};

// The work folder keeps the partial archive only while it belongs to the
// manifest the server gives now.
Status Run::PrepareWork(const std::string& manifestText, const sync::DatasetManifest& m) {
  std::error_code ec;
  fs::create_directories(work_, ec);
  if (ec) return Failure{Error::WriteFailed, PathText(work_) + " (" + ec.message() + ")"};
  auto earlier = ReadWholeFile(work_ / kPartManifestFile, sync::kMaxManifestBytes);
  bool same = false;
  if (earlier)
    if (auto parsed = sync::ParseManifest(earlier.value()))
      same = parsed.value().archiveSha256 == m.archiveSha256 &&
             parsed.value().archiveSize == m.archiveSize;
  if (!same) {
    fs::remove(work_ / kPartFile, ec);
    return SaveFileAtomically(work_ / kPartManifestFile, Bytes(manifestText));
  }
  return Ok();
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
    // The ranking's two parts are one step: a tile read counts one, the
    // ranking of its four quadrants four (about their shares of the time).
    ro.progress = [this](const ProgressReport& r) {
      if (r.stage == "loading tiles")
        Report(FetchStep::Rank, r.done, r.total * 5);
      else if (r.stage == "ranking")
        Report(FetchStep::Rank, r.total / 4 + r.done, r.total / 4 * 5);
    };
    auto ranked = RankDirectory(o_.dir, ro);
    if (!ranked) return ranked.failure();
    auto bytes = ReadWholeFile(made, kNearestTableBytes + 1);
    if (!bytes) return bytes.failure();
    auto digest = Sha256Of(bytes.value());
    if (!digest) return digest.failure();
    if (digest.value() != m.nearestSha256)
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
  fs::create_directories(o_.dir, ec);
  if (ec) return Failure{Error::WriteFailed, PathText(o_.dir) + " (" + ec.message() + ")"};

  Report(FetchStep::Manifest);
  auto fetched = sync::FetchManifest(o_.address, exchange);
  if (!fetched) return fetched.failure();
  const sync::DatasetManifest& m = fetched.value();
  report_.files = m.files.size();
  report_.archiveBytes = m.archiveSize;
  auto remembered = sync::RememberServerAddress(o_.dir, o_.address);
  if (!remembered) return remembered.failure();
  report_.serverFileWritten = remembered.value();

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
  for (size_t i = 0; i < m.files.size(); ++i) {
    if (existing[i] == Existing::Same) {
      ++report_.kept;
      continue;
    }
    if (existing[i] == Existing::Different && !o_.force)
      return Failure{Error::Exists, PathText(o_.dir / PathFromUtf8(m.files[i].path)) +
                                        " differs from the server's (--force replaces it)"};
    toPlace.push_back(i);
  }
  if (auto s = CheckCancel(); !s) return s.failure();

  bool rankingReady = false;
  if (toPlace.empty()) {
    auto matches = FileHasDigest(o_.dir / kNearestFile, m.nearestSha256);
    rankingReady = matches && matches.value();
  } else {
    if (auto s = PrepareWork(sync::ManifestJson(m), m); !s) return s.failure();
    const fs::path part = work_ / kPartFile;
    auto start = Clock::now();
    auto download = sync::DownloadArchive(
        o_.address, m, part,
        [this](uint64_t done, uint64_t total) { Report(FetchStep::Download, done, total); },
        exchange);
    if (!download) return download.failure();
    report_.resumedFrom = download.value().resumedFrom;
    report_.received = download.value().received;
    report_.downloadSeconds = SecondsSince(start);

    Report(FetchStep::Check);
    start = Clock::now();
    auto archive = ReadWholeFile(part, size_t(m.archiveSize) + 1);
    if (!archive) return archive.failure();
    const std::span<const uint8_t> bytes = Bytes(archive.value());
    auto entries = sync::ReadDatasetArchive(bytes, m);
    if (!entries) {
      // Damaged bytes would only be resumed from: the next run starts over.
      fs::remove(part, ec);
      return entries.failure();
    }
    report_.checkSeconds = SecondsSince(start);
    if (auto s = CheckCancel(); !s) return s.failure();

    // The folder must not look complete while its images change: the
    // ranking goes first (kept aside when it is the server's, so that it
    // need not be made again).
    Report(FetchStep::Place, 0, toPlace.size());
    start = Clock::now();
    const fs::path ranking = o_.dir / kNearestFile, aside = work_ / kRankingFile;
    bool setAside = false;
    if (fs::exists(fs::symlink_status(ranking, ec))) {
      auto matches = FileHasDigest(ranking, m.nearestSha256);
      setAside = matches && matches.value();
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
    for (const char* sub : {"original_tiles", "original_masks", "unical"}) {
      fs::create_directories(o_.dir / sub, ec);
      if (ec)
        return Failure{Error::WriteFailed, PathText(o_.dir / sub) + " (" + ec.message() + ")"};
    }
    std::vector<FileToSave> saves;
    saves.reserve(toPlace.size());
    for (size_t i : toPlace) {
      const sync::ArchiveEntry& e = entries.value()[i];
      saves.push_back(FileToSave{o_.dir / PathFromUtf8(m.files[i].path),
                                 bytes.subspan(size_t(e.offset), size_t(e.size))});
    }
    if (auto s = SaveFilesAtomically(saves); !s) return s.failure();
    report_.placed = toPlace.size();
    report_.placeSeconds = SecondsSince(start);
    Report(FetchStep::Place, toPlace.size(), toPlace.size());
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
