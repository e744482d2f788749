#include "server/dataset_share.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/path_text.h"
#include "data/safe_save.h"
#include "data/sha256.h"
#include "imaging/image_assets.h"
#include "server/http_reply.h"
#include "sync/dataset_archive.h"
#include "sync/http_text.h"

namespace tb::server {

namespace fs = std::filesystem;

namespace {

constexpr size_t kReadChunk = 1 << 20;
// Room left free beside a new archive, for the database when it shares the
// disk: the archive is not begun unless it fits with this much to spare,
// so a try on a nearly full disk never fills it.
constexpr uint64_t kRoomToSpare = 4u << 20;

Failure SystemFailure(const fs::path& path, const char* what) {
  return Failure{Error::WriteFailed,
                 PathText(path) + " (" + what + ": " + std::strerror(errno) + ")"};
}

// The whole of a small file, or nothing when it is not a regular file.
std::optional<std::vector<uint8_t>> ReadDatasetFile(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  auto bytes = ReadWholeFile(path, sync::kMaxDatasetFileBytes + 1);
  if (!bytes || bytes.value().size() > sync::kMaxDatasetFileBytes) return std::nullopt;
  return std::vector<uint8_t>(bytes.value().begin(), bytes.value().end());
}

// The digest of what is left to read from an open file, and its length.
Result<std::pair<Sha256Digest, uint64_t>> HashRest(int fd, const fs::path& path) {
  Sha256 hash;
  uint64_t length = 0;
  std::vector<uint8_t> chunk(kReadChunk);
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure{Error::ReadFailed, PathText(path)};
    if (n == 0) break;
    hash.Update(std::span(chunk.data(), size_t(n)));
    length += uint64_t(n);
  }
  auto digest = hash.Finish();
  if (!digest) return digest.failure();
  return std::pair(digest.value(), length);
}

Result<Sha256Digest> HashFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failure{Error::NotFound, PathText(path)};
  auto hashed = HashRest(fd, path);
  ::close(fd);
  if (!hashed) return hashed.failure();
  return hashed.value().first;
}

const uint8_t kZeros[sync::kTarBlock] = {};

// Reads each of the dataset's image files once, in the archive's order,
// hands the archive's bytes to `out` piece by piece, and returns the
// manifest of those very bytes (all but the ranking's digest): every
// file's digest and the archive's are taken from what went to `out`, so a
// file that changes meanwhile cannot give an archive that disagrees with
// its manifest.
template <class Out>
Result<sync::DatasetManifest> StreamArchive(const fs::path& datasetDir, int side, Out&& out,
                                            const std::atomic<bool>* stop) {
  sync::DatasetManifest m;
  m.side = side;
  Sha256 archiveHash;
  auto put = [&](std::span<const uint8_t> piece) -> Status {
    archiveHash.Update(piece);
    return out(piece);
  };
  for (const std::string& path : DatasetImagePaths()) {
    if (stop && stop->load()) return Failure{Error::Cancelled, "the server stops"};
    const auto bytes = ReadDatasetFile(datasetDir / PathFromUtf8(path));
    if (!bytes) continue;
    auto digest = Sha256Of(std::span<const uint8_t>(*bytes));
    if (!digest) return digest.failure();
    m.files.push_back(sync::ManifestFile{path, bytes->size(), digest.value()});
    const auto header = sync::TarHeader(path, bytes->size());
    const size_t pad = size_t(sync::TarEntryBytes(bytes->size()) - sync::kTarBlock - bytes->size());
    for (const std::span<const uint8_t> piece :
         {std::span<const uint8_t>(header), std::span<const uint8_t>(*bytes),
          std::span<const uint8_t>(kZeros, pad)})
      if (auto s = put(piece); !s) return s.failure();
  }
  for (int i = 0; i < 2; ++i)
    if (auto s = put(kZeros); !s) return s.failure();
  m.archiveSize = sync::TarArchiveBytes(m.files);
  auto archiveDigest = archiveHash.Finish();
  if (!archiveDigest) return archiveDigest.failure();
  m.archiveSha256 = archiveDigest.value();
  return m;
}

// The archive as made: its manifest and the file, open for sending.
struct MadeArchive {
  sync::DatasetManifest manifest;
  int fd = -1;
};

// Makes the archive beside its final name in one pass over the dataset,
// syncs it and renames it into place. The file stays open: what is sent
// is what was written.
Result<MadeArchive> WriteArchive(const fs::path& datasetDir, int side, const fs::path& target,
                                 const std::atomic<bool>* stop) {
  const fs::path temp = target.parent_path() / ("." + PathText(target.filename()) + ".part");
  const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return SystemFailure(temp, "create");
  std::vector<uint8_t> buffer;
  buffer.reserve(kReadChunk * 2);
  auto flush = [&]() -> Status {
    size_t at = 0;
    while (at < buffer.size()) {
      const ssize_t n = ::write(fd, buffer.data() + at, buffer.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return SystemFailure(temp, "write");
      at += size_t(n);
    }
    buffer.clear();
    return Ok();
  };
  auto made = StreamArchive(
      datasetDir, side,
      [&](std::span<const uint8_t> piece) -> Status {
        buffer.insert(buffer.end(), piece.begin(), piece.end());
        return buffer.size() >= kReadChunk ? flush() : Ok();
      },
      stop);
  Status st = made ? flush() : Status(made.failure());
  if (st && ::fsync(fd) != 0) st = SystemFailure(temp, "sync");
  if (st && ::rename(temp.c_str(), target.c_str()) != 0) st = SystemFailure(target, "rename");
  if (!st) {
    ::close(fd);
    ::unlink(temp.c_str());
    return st.failure();
  }
  const int dirFd = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return MadeArchive{std::move(made).value(), fd};
}

// Fails unless `dir` exists (it is made when missing) and has room for
// `bytes` and the room to spare.
Status CheckRoom(const fs::path& dir, uint64_t bytes) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec)
    return Failure{Error::WriteFailed, PathText(dir) + " (cannot be made: " + ec.message() + ")"};
  struct statvfs disk;
  if (::statvfs(dir.c_str(), &disk) != 0) return SystemFailure(dir, "statvfs");
  const uint64_t room = uint64_t(disk.f_bavail) * uint64_t(disk.f_frsize);
  if (room < bytes + kRoomToSpare)
    return Failure{Error::WriteFailed, PathText(dir) +
                                           " (no room for the archive: " + std::to_string(bytes) +
                                           " bytes and " + std::to_string(kRoomToSpare) +
                                           " to spare needed, " + std::to_string(room) + " free)"};
  return Ok();
}

// The cached archive, open, when its bytes are those of `m`'s archive;
// -1 when it is missing or differs (its size, or any byte).
int OpenIfSame(const fs::path& path, const sync::DatasetManifest& m) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) == 0 && uint64_t(st.st_size) == m.archiveSize) {
    auto hashed = HashRest(fd, path);
    if (hashed && hashed.value() == std::pair(m.archiveSha256, m.archiveSize)) return fd;
  }
  ::close(fd);
  return -1;
}

// Fills in the head from the status, type, headers and body.
// An answer's head: "Connection: close", the body's length and type, then
// `headers`; the body is set by the caller, but for HEAD.
HttpReply Answer(int status, std::string_view method, std::string type, uint64_t bodyBytes,
                 HttpHeaders headers = {}) {
  headers.insert(headers.begin(), {{"Connection", "close"},
                                   {"Content-Length", std::to_string(bodyBytes)},
                                   {"Content-Type", std::move(type)}});
  HttpReply r;
  r.status = status;
  r.head = WriteHead(status, headers);
  r.loggedBytes = method == "HEAD" ? 0 : bodyBytes;
  return r;
}

HttpReply TextAnswer(int status, std::string_view method, std::string text,
                     HttpHeaders headers = {}) {
  auto body = std::make_shared<const std::string>(text + "\n");
  HttpReply r =
      Answer(status, method, "text/plain; charset=utf-8", body->size(), std::move(headers));
  if (method != "HEAD") {
    r.body = *body;
    r.keep = std::move(body);
  }
  return r;
}

}  // namespace

bool IsDatasetPath(std::string_view path) {
  return path == "/dataset" || path.starts_with("/dataset/");
}

Result<std::shared_ptr<DatasetShare>> DatasetShare::Prepare(const fs::path& datasetDir,
                                                            const fs::path& cacheDir, int side,
                                                            const Log& log,
                                                            const std::atomic<bool>* stop) {
  // What the archive of the files as they are now holds; the one cached is
  // kept when it is that, byte for byte.
  auto expected = StreamArchive(
      datasetDir, side, [](std::span<const uint8_t>) { return Ok(); }, stop);
  if (!expected) return expected.failure();
  const fs::path archivePath = cacheDir / kArchiveCacheFile;
  const fs::path manifestPath = cacheDir / kManifestCacheFile;
  std::shared_ptr<DatasetShare> share(new DatasetShare());
  share->archive_ = OpenIfSame(archivePath, expected.value());
  const bool kept = share->archive_ >= 0;
  if (kept) {
    share->manifest_ = std::move(expected).value();
  } else {
    if (auto s = CheckRoom(cacheDir, expected.value().archiveSize); !s) return s.failure();
    auto made = WriteArchive(datasetDir, side, archivePath, stop);
    if (!made) return made.failure();
    share->manifest_ = std::move(made.value().manifest);
    share->archive_ = made.value().fd;
  }
  sync::DatasetManifest& m = share->manifest_;
  auto nearest = HashFile(datasetDir / "nearest.bin");
  if (!nearest) return nearest.failure();
  m.nearestSha256 = nearest.value();
  const std::string json = sync::ManifestJson(m);
  auto cached = ReadWholeFile(manifestPath, sync::kMaxManifestBytes);
  if (!cached || cached.value() != json) {
    if (auto s = SaveFileAtomically(
            manifestPath, std::span(reinterpret_cast<const uint8_t*>(json.data()), json.size()));
        !s)
      return s.failure();
  }
  if (const size_t missing = DatasetImagePaths().size() - m.files.size())
    log("dataset: " + std::to_string(missing) + " image files missing from the archive");
  log("dataset: " + std::string(kept ? "archive kept" : "archive made") + ", " +
      std::to_string(m.files.size()) + " files, " + std::to_string(m.archiveSize) + " bytes");
  share->manifestJson_ = std::make_shared<const std::string>(json);
  return share;
}

DatasetShare::~DatasetShare() {
  if (archive_ >= 0) ::close(archive_);
}

HttpReply RespondToDatasetRequest(std::shared_ptr<const DatasetShare> share,
                                  std::string_view method, std::string_view target,
                                  std::optional<std::string_view> range, NoShare without) {
  if (method != "GET" && method != "HEAD")
    return TextAnswer(405, method, "only GET and HEAD are served here", {{"Allow", "GET, HEAD"}});
  const std::string_view path = target.substr(0, target.find('?'));
  const bool manifest = path == sync::kManifestPath, archive = path == sync::kArchivePath;
  if (!share && without == NoShare::NotReady && (manifest || archive))
    return TextAnswer(503, method,
                      "the dataset cannot be handed out at the moment; try again later");
  if (!share || (!manifest && !archive))
    return TextAnswer(404, method, "no such file in the dataset");
  const bool head = method == "HEAD";
  if (manifest) {
    const std::shared_ptr<const std::string>& json = share->manifestJson_;
    HttpReply r = Answer(200, method, "application/json", json->size());
    if (!head) r.body = *json;
    r.keep = json;
    return r;
  }
  const uint64_t size = share->manifest_.archiveSize;
  const sync::RangeAsked asked = sync::ReadRange(range, size);
  if (asked.kind == sync::RangeAsked::Kind::Unsatisfiable)
    return TextAnswer(416, method, "the archive has " + std::to_string(size) + " bytes",
                      {{"Content-Range", sync::UnsatisfiedRangeValue(size)}});
  const bool whole = asked.kind == sync::RangeAsked::Kind::Whole;
  HttpHeaders headers = {{"Accept-Ranges", "bytes"}};
  if (!whole)
    headers.emplace_back("Content-Range", sync::ContentRangeValue(asked.first, asked.count, size));
  HttpReply r = Answer(whole ? 200 : 206, method, "application/x-tar", whole ? size : asked.count,
                       std::move(headers));
  if (!head) {
    r.file = share->archive_;
    r.fileOffset = whole ? 0 : asked.first;
    r.fileLength = whole ? size : asked.count;
  }
  r.keep = std::move(share);
  return r;
}

}  // namespace tb::server
