// The dataset the server hands out, so that a volunteer can join from
// nothing: the manifest (the list of its image files with their sizes and
// SHA-256, and the SHA-256 of the server's ranking) and one archive of
// those files.
//   GET /dataset/manifest.json  the manifest (sync/dataset_manifest.h)
//   GET /dataset/dataset.tar    the archive, with its length; a single
//                               range ("Range: bytes=N-", "N-M", "-N")
//                               gets 206, one past the end 416
// HEAD as GET without the body. Every other path under /dataset is 404,
// every other method 405: only these two answers exist, so no request can
// reach any other file. While the share cannot be made (no room for the
// archive, say; server/dataset_hand_out.h), the two paths answer 503.
//
// The archive is made at start-up in the server's cache folder (by default
// its data folder: "dataset.tar", with the manifest it belongs to in
// "dataset.json"), and made again only when its bytes are no longer those
// of the dataset's files (the files changed, or the archive was damaged).
// It is sent from that file by the kernel (sendfile): however many clients
// fetch it, the server holds no copy of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/result.h"
#include "server/http_reply.h"
#include "sync/dataset_manifest.h"

namespace tb::server {

inline constexpr const char* kArchiveCacheFile = "dataset.tar";
inline constexpr const char* kManifestCacheFile = "dataset.json";

// True for the paths this share answers (whatever the method).
bool IsDatasetPath(std::string_view path);

// How /dataset answers without a share: the server hands out nothing
// (404 for every path), or its share cannot be made at the moment (503 for
// the manifest and the archive).
enum class NoShare { NothingHandedOut, NotReady };

class DatasetShare {
 public:
  using Log = std::function<void(const std::string&)>;

  // Reads and hashes the dataset's image files (those that exist) and its
  // nearest.bin, then makes cacheDir/dataset.tar unless the one there
  // holds the same bytes (its SHA-256 is checked). The archive is written
  // in one pass over the files, and the manifest is that of the bytes
  // written; it is not begun without room for it and some to spare (the
  // folder is made when missing). Gives up (Cancelled) once `stop` is set.
  static Result<std::shared_ptr<DatasetShare>> Prepare(const std::filesystem::path& datasetDir,
                                                       const std::filesystem::path& cacheDir,
                                                       int side, const Log& log,
                                                       const std::atomic<bool>* stop = nullptr);
  ~DatasetShare();
  DatasetShare(const DatasetShare&) = delete;
  DatasetShare& operator=(const DatasetShare&) = delete;

  const sync::DatasetManifest& manifest() const { return manifest_; }

 private:
  friend HttpReply RespondToDatasetRequest(std::shared_ptr<const DatasetShare>, std::string_view,
                                           std::string_view, std::optional<std::string_view>,
                                           NoShare);
  DatasetShare() = default;
  sync::DatasetManifest manifest_;
  std::shared_ptr<const std::string> manifestJson_;
  int archive_ = -1;
};

// The answer to `method` for `target` (the request target as sent, a path
// under /dataset with or without a query) with the request's Range header
// when it has one, as it goes on the wire: "Connection: close", the length
// of the body a GET gets, its type and the answer's own headers; the body
// (none for HEAD) from memory or from the archive's file, the reply
// holding the share until sent. Without a share, as `without` says.
HttpReply RespondToDatasetRequest(std::shared_ptr<const DatasetShare> share,
                                  std::string_view method, std::string_view target,
                                  std::optional<std::string_view> range,
                                  NoShare without = NoShare::NothingHandedOut);

}  // namespace tb::server
