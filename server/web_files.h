// The browser workbench's files, served under /app/: read once from their
// folder when the server starts and answered from memory, so that a
// request can only ever name one of the files found then (no path from a
// request reaches the file system).
//   GET /app        → 301 to /app/
//   GET /app/       → index.html (so does any folder's path ending in "/")
//   GET /app/NAME   → that file, with its type (.wasm as application/wasm)
// Every answer says "Cache-Control: no-cache" with an ETag of the file's
// bytes, so a browser asks each time and gets 304 until a new release
// changes them; with "Accept-Encoding: gzip" a file that deflate makes
// smaller goes compressed. Methods other than GET and HEAD are 405.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "data/result.h"
#include "server/http_reply.h"

namespace tb::server {

// True for the paths the page's files are served under (whatever the
// method).
bool IsWebPath(std::string_view path);

class WebFiles : public std::enable_shared_from_this<WebFiles> {
 public:
  // Reads every regular file below `dir` (names starting with "." are
  // passed over; at most 4096 files and 64 MiB in all). Fails when the
  // folder cannot be read, holds no index.html, or is larger than that.
  static Result<std::shared_ptr<const WebFiles>> Load(const std::filesystem::path& dir);

  // The answer to a request: `path` %-decoded, as HttpRequest::path. The
  // answer's body is held by this object, which it keeps alive.
  HttpReply Answer(std::string_view method, std::string_view path, std::string_view ifNoneMatch,
                   std::string_view acceptEncoding) const;

  size_t count() const { return files_.size(); }

  struct File {
    std::string type;
    std::string etag;  // quoted
    std::string bytes;
    std::string gzip;  // empty: sent as it is
  };

 private:
  std::map<std::string, File, std::less<>> files_;  // "index.html", "js/app.js", ...
};

// Whether an Accept-Encoding value takes gzip (by name or "*", with a
// weight above 0).
bool AcceptsGzip(std::string_view acceptEncoding);

// Whether an If-None-Match value names `etag` (or is "*"); weak tags
// match too.
bool EtagMatches(std::string_view ifNoneMatch, std::string_view etag);

}  // namespace tb::server
