#include "server/dataset_share.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/path_text.h"
#include "data/safe_save.h"
#include "data/sha256.h"
#include "imaging/image_assets.h"
#include "sync/dataset_archive.h"

namespace tb::server {

namespace fs = std::filesystem;

namespace {

constexpr size_t kReadChunk = 1 << 20;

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

Result<Sha256Digest> HashFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failure{Error::NotFound, PathText(path)};
  Sha256 hash;
  std::vector<uint8_t> chunk(kReadChunk);
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return Failure{Error::ReadFailed, PathText(path)};
    }
    if (n == 0) break;
    hash.Update(std::span(chunk.data(), size_t(n)));
  }
  ::close(fd);
  return hash.Finish();
}

const uint8_t kZeros[sync::kTarBlock] = {};

// The archive's bytes in order, handed to `out` piece by piece.
template <class Out>
Status StreamArchive(const fs::path& datasetDir, const sync::DatasetManifest& m, Out&& out) {
  for (const sync::ManifestFile& f : m.files) {
    auto bytes = ReadDatasetFile(datasetDir / PathFromUtf8(f.path));
    if (!bytes || bytes->size() != f.size)
      return Failure{Error::ReadFailed, f.path + " changed while the archive was made"};
    const auto header = sync::TarHeader(f.path, f.size);
    if (auto s = out(std::span<const uint8_t>(header)); !s) return s;
    if (auto s = out(std::span<const uint8_t>(*bytes)); !s) return s;
    const size_t pad = size_t(sync::TarEntryBytes(f.size) - sync::kTarBlock - f.size);
    if (auto s = out(std::span<const uint8_t>(kZeros, pad)); !s) return s;
  }
  for (int i = 0; i < 2; ++i)
    if (auto s = out(std::span<const uint8_t>(kZeros)); !s) return s;
  return Ok();
}

// Writes the archive beside its final name, syncs it and renames it into
// place.
Status WriteArchive(const fs::path& datasetDir, const sync::DatasetManifest& m,
                    const fs::path& target) {
  const fs::path temp = target.parent_path() / ("." + PathText(target.filename()) + ".part");
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
  Status st = StreamArchive(datasetDir, m, [&](std::span<const uint8_t> piece) -> Status {
    buffer.insert(buffer.end(), piece.begin(), piece.end());
    return buffer.size() >= kReadChunk ? flush() : Ok();
  });
  if (st) st = flush();
  if (st && ::fsync(fd) != 0) st = SystemFailure(temp, "sync");
  ::close(fd);
  if (st && ::rename(temp.c_str(), target.c_str()) != 0) st = SystemFailure(target, "rename");
  if (!st) {
    ::unlink(temp.c_str());
    return st;
  }
  const int dirFd = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return Ok();
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 416:
      return "Range Not Satisfiable";
  }
  return "Error";
}

// Fills in the head from the status, type, headers and body.
DatasetAnswer Finished(DatasetAnswer a) {
  std::string& h = a.head;
  h = "HTTP/1.1 " + std::to_string(a.status) + " " + Reason(a.status) + "\r\n";
  h += "Connection: close\r\n";
  h += "Content-Length: " + std::to_string(a.bodyBytes()) + "\r\n";
  h += "Content-Type: " + a.contentType + "\r\n";
  for (const auto& [name, value] : a.headers) h += name + ": " + value + "\r\n";
  h += "\r\n";
  return a;
}

DatasetAnswer TextAnswer(int status, const std::string& text,
                         std::vector<std::pair<std::string, std::string>> headers = {}) {
  DatasetAnswer a;
  a.status = status;
  a.contentType = "text/plain; charset=utf-8";
  a.headers = std::move(headers);
  a.memory = std::make_shared<const std::string>(text + "\n");
  return Finished(std::move(a));
}

std::optional<uint64_t> Decimal(std::string_view s) {
  if (s.empty() || s.size() > 19) return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The part of a file of `size` bytes a Range header asks for:
// {first, count}; nullopt for the whole file (no range, another unit, or
// several ranges, which are served whole); {0, 0} with `unsatisfiable`
// when the range is malformed or lies beyond the end.
struct RangePick {
  bool whole = true, unsatisfiable = false;
  uint64_t first = 0, count = 0;
};

RangePick PickRange(std::optional<std::string_view> header, uint64_t size) {
  RangePick pick;
  if (!header) return pick;
  std::string_view v = *header;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  if (!v.starts_with("bytes=")) return pick;  // a unit we do not serve: the whole file
  v.remove_prefix(6);
  if (v.find(',') != std::string_view::npos) return pick;
  pick.whole = false;
  const size_t dash = v.find('-');
  if (dash == std::string_view::npos) {
    pick.unsatisfiable = true;
    return pick;
  }
  const std::string_view a = v.substr(0, dash), b = v.substr(dash + 1);
  std::optional<uint64_t> first, last;
  if (a.empty()) {  // the last b bytes
    const auto suffix = Decimal(b);
    if (!suffix || *suffix == 0 || size == 0) {
      pick.unsatisfiable = true;
      return pick;
    }
    pick.count = std::min(*suffix, size);
    pick.first = size - pick.count;
    return pick;
  }
  first = Decimal(a);
  if (!b.empty()) last = Decimal(b);
  if (!first || (!b.empty() && (!last || *last < *first)) || *first >= size) {
    pick.unsatisfiable = true;
    return pick;
  }
  pick.first = *first;
  pick.count = (b.empty() ? size - 1 : std::min(*last, size - 1)) - *first + 1;
  return pick;
}

}  // namespace

bool IsDatasetPath(std::string_view path) {
  return path == "/dataset" || path.starts_with("/dataset/");
}

Result<std::shared_ptr<DatasetShare>> DatasetShare::Prepare(const fs::path& datasetDir,
                                                            const fs::path& cacheDir, int side,
                                                            const Log& log) {
  std::shared_ptr<DatasetShare> share(new DatasetShare());
  sync::DatasetManifest& m = share->manifest_;
  m.side = side;
  // One pass: each file's digest, and the archive's from the same bytes
  // in the order the archive holds them.
  Sha256 archiveHash;
  size_t missing = 0;
  for (const std::string& path : DatasetImagePaths()) {
    auto bytes = ReadDatasetFile(datasetDir / PathFromUtf8(path));
    if (!bytes) {
      ++missing;
      continue;
    }
    auto digest = Sha256Of(std::span<const uint8_t>(*bytes));
    if (!digest) return digest.failure();
    m.files.push_back(sync::ManifestFile{path, bytes->size(), digest.value()});
    const auto header = sync::TarHeader(path, bytes->size());
    archiveHash.Update(header);
    archiveHash.Update(*bytes);
    archiveHash.Update(std::span<const uint8_t>(
        kZeros, size_t(sync::TarEntryBytes(bytes->size()) - sync::kTarBlock - bytes->size())));
  }
  for (int i = 0; i < 2; ++i) archiveHash.Update(kZeros);
  if (missing) log("dataset: " + std::to_string(missing) + " image files missing from the archive");
  auto nearest = HashFile(datasetDir / "nearest.bin");
  if (!nearest) return nearest.failure();
  m.nearestSha256 = nearest.value();
  m.archiveSize = sync::TarArchiveBytes(m.files);
  auto archiveDigest = archiveHash.Finish();
  if (!archiveDigest) return archiveDigest.failure();
  m.archiveSha256 = archiveDigest.value();
  const std::string json = sync::ManifestJson(m);

  // The archive already there is kept when it was made for this manifest.
  const fs::path archivePath = cacheDir / kArchiveCacheFile;
  const fs::path manifestPath = cacheDir / kManifestCacheFile;
  auto cached = ReadWholeFile(manifestPath, sync::kMaxManifestBytes);
  std::error_code ec;
  const bool reuse = cached && cached.value() == json && fs::is_regular_file(archivePath, ec) &&
                     fs::file_size(archivePath, ec) == m.archiveSize;
  if (!reuse) {
    if (auto s = WriteArchive(datasetDir, m, archivePath); !s) return s.failure();
    if (auto s = SaveFileAtomically(
            manifestPath, std::span(reinterpret_cast<const uint8_t*>(json.data()), json.size()));
        !s)
      return s.failure();
  }
  log("dataset: " + std::string(reuse ? "archive kept" : "archive made") + ", " +
      std::to_string(m.files.size()) + " files, " + std::to_string(m.archiveSize) + " bytes");
  share->archive_ = ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (share->archive_ < 0 || ::fstat(share->archive_, &st) != 0 ||
      uint64_t(st.st_size) != m.archiveSize)
    return Failure{Error::ReadFailed, PathText(archivePath) + " (cannot be served)"};
  share->manifestJson_ = std::make_shared<const std::string>(json);
  return share;
}

DatasetShare::~DatasetShare() {
  if (archive_ >= 0) ::close(archive_);
}

DatasetAnswer RespondToDatasetRequest(const DatasetShare* share, std::string_view method,
                                      std::string_view target,
                                      std::optional<std::string_view> range) {
  DatasetAnswer a =
      share ? share->Respond(method, target, range) : DatasetShare().Respond(method, target, range);
  if (method == "HEAD") {  // the head as for GET, no body
    a.memory.reset();
    a.file = -1;
    a.fileLength = 0;
  }
  return a;
}

DatasetAnswer DatasetShare::Respond(std::string_view method, std::string_view target,
                                    std::optional<std::string_view> range) const {
  const DatasetShare* share = manifestJson_ ? this : nullptr;
  if (method != "GET" && method != "HEAD")
    return TextAnswer(405, "only GET and HEAD are served here", {{"Allow", "GET, HEAD"}});
  const std::string_view path = target.substr(0, target.find('?'));
  DatasetAnswer a;
  if (share && path == sync::kManifestPath) {
    a.status = 200;
    a.contentType = "application/json";
    a.memory = share->manifestJson_;
  } else if (share && path == sync::kArchivePath) {
    const uint64_t size = share->manifest_.archiveSize;
    const RangePick pick = PickRange(range, size);
    if (pick.unsatisfiable)
      return TextAnswer(416, "the archive has " + std::to_string(size) + " bytes",
                        {{"Content-Range", "bytes */" + std::to_string(size)}});
    a.status = pick.whole ? 200 : 206;
    a.contentType = "application/x-tar";
    a.file = share->archive_;
    a.fileOffset = pick.whole ? 0 : pick.first;
    a.fileLength = pick.whole ? size : pick.count;
    a.headers.emplace_back("Accept-Ranges", "bytes");
    if (!pick.whole)
      a.headers.emplace_back("Content-Range", "bytes " + std::to_string(pick.first) + "-" +
                                                  std::to_string(pick.first + pick.count - 1) +
                                                  "/" + std::to_string(size));
  } else {
    return TextAnswer(404, "no such file in the dataset");
  }
  return Finished(std::move(a));
}

}  // namespace tb::server
