/*
 * Loads a folder of web files into a map once and answers requests from that map. Loading works
 * out what a reply needs ahead of time: the type, the ETag and, where it helps, a gzip copy.
 * Answering then only picks a status, headers and one of the two stored bodies. The map does not
 * change after loading, so answers need no lock.
 */
#include "server/web_files.h"

#include <zlib.h>

#include <algorithm>
#include <system_error>

#include "data/path_text.h"
#include "data/safe_save.h"
#include "data/sha256.h"
#include "sync/http_text.h"

namespace tb::server {

namespace {

namespace fs = std::filesystem;

// The error text in Load spells out 4096, so the two must change together.
constexpr size_t kMaxFiles = 4096;
constexpr size_t kMaxTotalBytes = size_t(64) << 20;
constexpr std::string_view kPrefix = "/app/";

// The page runs its own scripts and WebAssembly, in workers too, and talks
// to this server only: no other origin, no framing, no forms.
constexpr const char* kPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' blob: data:; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

std::string TypeOf(const fs::path& name) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
      {".webmanifest", "application/manifest+json"},
  };
  // Only ASCII letters are lowered, whatever the locale: "A.HTML" is looked up as ".html". An
  // unknown extension gets the generic binary type, and the nosniff header keeps browsers from
  // guessing another.
  std::string ext = name.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  for (const auto& [e, type] : kTypes)
    if (ext == e) return std::string(type);
  return "application/octet-stream";
}

// PNG data is already deflated, and nothing is known about the contents of the generic type, so
// neither is tried.
bool Compressible(std::string_view type) {
  return !type.starts_with("image/png") && type != "application/octet-stream";
}

// The bytes in gzip's format at deflate's best; empty when that saves
// nothing.
std::string Gzip(const std::string& bytes) {
  z_stream z{};
  // 15 is the largest window; adding 16 asks zlib for a gzip header and trailer instead of its own
  // format.
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete
  // the stream; any other outcome is dropped below.
  std::string out(deflateBound(&z, uLong(bytes.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = uInt(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const int end = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (end != Z_STREAM_END || out.size() >= bytes.size()) return {};
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Calls `each` with every comma-separated item of a header value, trimmed.
template <typename F>
void ForEachItem(std::string_view value, F&& each) {
  while (!value.empty()) {
    // Without a comma, npos makes substr take the whole rest and the loop ends. "a, b" gives "a"
    // and "b"; "a,,b" also gives an empty item between them.
    const size_t comma = value.find(',');
    each(Trim(value.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
}

HttpHeaders CommonHeaders() {
  return {{"Cache-Control", "no-cache"},
          {"Content-Security-Policy", kPolicy},
          {"Referrer-Policy", "no-referrer"},
          {"X-Content-Type-Options", "nosniff"}};
}

}  // namespace

bool IsWebPath(std::string_view path) {
  // The prefix ends in a slash, so "/apple" is not taken for a path under "/app".
  return path == "/app" || path.starts_with(kPrefix);
}

bool AcceptsGzip(std::string_view acceptEncoding) {
  bool yes = false;
  ForEachItem(acceptEncoding, [&](std::string_view item) {
    const size_t semi = item.find(';');
    const std::string_view coding = Trim(item.substr(0, semi));
    if (!sync::SameName(coding, "gzip") && coding != "*") return;
    bool zero = false;
    if (semi != std::string_view::npos) {
      std::string_view q = Trim(item.substr(semi + 1));
      if (q.starts_with("q=") || q.starts_with("Q=")) {
        q.remove_prefix(2);
        // Only zeros and dots mean refusal: "0" and "0.000" do, "0.5" does not because of its 5.
        // An empty weight counts as acceptance.
        zero = !q.empty() && q.find_first_not_of("0.") == std::string_view::npos;
      }
    }
    if (!zero) yes = true;
  });
  return yes;
}

bool EtagMatches(std::string_view ifNoneMatch, std::string_view etag) {
  bool match = false;
  ForEachItem(ifNoneMatch, [&](std::string_view item) {
    // The weak mark is dropped before comparing, so W/"abc" matches "abc"; the quotes are part of
    // both sides.
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == "*" || item == etag) match = true;
  });
  return match;
}

Result<std::shared_ptr<const WebFiles>> WebFiles::Load(const fs::path& dir) {
  auto files = std::make_shared<WebFiles>();
  size_t total = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, ec), end;
  if (ec) return Failure{Error::NotFound, PathText(dir) + ": " + ec.message()};
  for (; it != end; it.increment(ec)) {
    if (ec) return Failure{Error::ReadFailed, PathText(dir) + ": " + ec.message()};
    const fs::path& path = it->path();
    if (path.filename().string().starts_with(".")) {
      // Skipping the entry alone would still descend into the folder, and a file such as
      // ".x/config" would pass the name test by its own name.
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    // is_regular_file follows links, so links need their own test to be left out.
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    // Tested before the file is added: the 4096th is still accepted and the next one fails the
    // load.
    if (files->files_.size() == kMaxFiles)
      return Failure{Error::BadValue, PathText(dir) + ": more than 4096 files"};
    // The limit is what earlier files left of the total, so the bound holds for the sum and not
    // for each file.
    auto bytes = ReadWholeFile(path, kMaxTotalBytes - total);
    if (!bytes) return bytes.failure();
    total += bytes.value().size();
    File file;
    file.type = TypeOf(path);
    auto digest = Sha256Of(bytes.value());
    if (!digest) return digest.failure();
    file.etag = "\"" + HexDigest(digest.value()).substr(0, 20) + "\"";
    // Hashing and compressing both read the bytes, so they must come before the move below empties
    // them.
    if (Compressible(file.type)) file.gzip = Gzip(bytes.value());
    file.bytes = std::move(bytes).value();
    // Keys are relative with forward slashes on every platform, the form in which Answer looks
    // names up: "js/app.js".
    files->files_.emplace(path.lexically_relative(dir).generic_string(), std::move(file));
  }
  // Requiring this file at load means a request for "/app/" can always be answered.
  if (!files->files_.contains("index.html"))
    return Failure{Error::NotFound, PathText(dir / "index.html")};
  return std::shared_ptr<const WebFiles>(std::move(files));
}

// Call only with a path IsWebPath accepts: the prefix is cut off by length, without another test.
HttpReply WebFiles::Answer(std::string_view method, std::string_view path,
                           std::string_view ifNoneMatch, std::string_view acceptEncoding) const {
  HttpHeaders headers = CommonHeaders();
  if (method != "GET" && method != "HEAD") {
    headers.emplace_back("Allow", "GET, HEAD");
    return Reply(405, method, "text/plain; charset=utf-8", "only GET is allowed here\n", nullptr,
                 std::move(headers));
  }
  // Must come before the cut below: "/app" is shorter than the prefix, and substr would throw. The
  // redirect also makes the page's relative links resolve below "/app/".
  if (path == "/app") {
    headers.emplace_back("Location", std::string(kPrefix));
    return Reply(301, method, {}, {}, nullptr, std::move(headers));
  }
  std::string name(path.substr(kPrefix.size()));
  // "/app/" leaves an empty name and becomes "index.html"; "/app/docs/" becomes "docs/index.html".
  if (name.empty() || name.ends_with('/')) name += "index.html";
  const auto found = files_.find(name);
  if (found == files_.end())
    return Reply(404, method, "text/plain; charset=utf-8", "no such file\n", nullptr,
                 std::move(headers));
  const File& file = found->second;
  headers.emplace_back("ETag", file.etag);
  // Sent whenever a gzip copy exists, even if this reply is plain or a 304, so that a shared cache
  // keeps the two forms apart.
  if (!file.gzip.empty()) headers.emplace_back("Vary", "Accept-Encoding");
  if (EtagMatches(ifNoneMatch, file.etag))
    return Reply(304, method, {}, {}, nullptr, std::move(headers));
  const bool gzip = !file.gzip.empty() && AcceptsGzip(acceptEncoding);
  if (gzip) headers.emplace_back("Content-Encoding", "gzip");
  // The reply takes a share in this object, which keeps the stored body alive while it is sent.
  // This needs the object to be owned by a shared_ptr, as Load arranges.
  return Reply(200, method, file.type, gzip ? file.gzip : file.bytes, shared_from_this(),
               std::move(headers));
}

}  // namespace tb::server
