/*
 * Fetches the dataset manifest and the dataset archive from the server over HTTP. Both go through
 * Open, which sends one GET and leaves the connection inside the body, with the body bytes that
 * came early in rest. DownloadArchive keeps its progress in the part file: the bytes held there
 * run through a DatasetArchiveReader first, the request asks for what follows them, and new bytes
 * pass the same reader before they are written. The reader's Finish then decides on the whole.
 */
#include "sync/dataset_download.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "data/file_open.h"
#include "data/path_text.h"
#include "sync/http_answer.h"
#include "sync/http_connection.h"
#include "sync/http_exchange.h"
#include "sync/http_text.h"
#include "sync/sync_client.h"

namespace tb::sync {

namespace fs = std::filesystem;

namespace {

// The whole transfer: no bound in practice (each wait has its own).
constexpr Millis kNoDeadline{24LL * 3600 * 1000};
constexpr size_t kReceiveChunk = 1 << 20;

// The body is read as plain bytes, and a client that speaks HTTP/1.0 is not to be sent a chunked
// one. When from is 0 there is no Range header and the whole resource is asked for.
std::vector<uint8_t> GetRequest(const std::string& address, std::string_view path, uint64_t from) {
  std::string head = "GET " + std::string(path) + " HTTP/1.0\r\n";
  head += "Host: " + address + ":" + std::to_string(kServerPort) + "\r\n";
  if (from > 0) head += "Range: " + RangeFrom(from) + "\r\n";
  head += "\r\n";
  return std::vector<uint8_t>(head.begin(), head.end());
}

// The answer's head: status and the two headers that matter here.
struct AnswerHead {
  int status = 0;
  std::optional<uint64_t> length;
  std::optional<uint64_t> rangeFirst;  // from "Content-Range: bytes A-B/N"
};

// A connection with the request sent and the answer's head read; `rest`
// holds the body bytes that came with the head.
struct OpenAnswer {
  AnswerHead head;
  std::string rest;
};

Result<OpenAnswer> Open(HttpConnection& conn, ExchangeWaiter& waiter, const std::string& address,
                        std::string_view path, uint64_t from, const ExchangeOptions& options) {
  // The address goes as it is into the Host line, so it is tested before a name is looked up or a
  // byte is sent.
  if (!IsPlainHostText(address))
    return Failure{Error::BadValue, "not a server address: \"" + address + "\""};
  auto ip = ResolveWithRetries(address, options, waiter);
  if (!ip) return ip.failure();
  if (auto s = conn.Connect(ip.value(), kServerPort); !s) return s.failure();
  if (auto s = conn.SendAll(GetRequest(address, path, from)); !s) return s.failure();
  std::string buffer;
  size_t pos = 0;
  auto statusLine = conn.ReadLine(buffer, pos);
  if (!statusLine) return statusLine.failure();
  OpenAnswer open;
  open.head.status = ParseStatusCode(statusLine.value());
  for (;;) {
    auto line = conn.ReadLine(buffer, pos);
    if (!line) return line.failure();
    if (line.value().empty()) break;
    auto length = ContentLengthOf(line.value());
    if (!length) return length.failure();
    if (length.value()) open.head.length = length.value();
    if (const auto field = SplitHeaderLine(line.value());
        field && SameName(field->name, "Content-Range"))
      if (const auto range = ParseContentRange(field->value)) open.head.rangeFirst = range->first;
  }
  // pos is just past the blank line; what the buffer holds beyond it is the body's beginning and
  // would be lost if the caller read on from the connection alone.
  open.rest = buffer.substr(pos);
  return open;
}

Failure StatusFailure(std::string_view what, int status) {
  return Failure{Error::NetworkFailed,
                 "the server answered " + std::to_string(status) + " for " + std::string(what)};
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

uint64_t FileBytes(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  // A file that is missing or cannot be measured counts as empty, so the download starts from the
  // first byte.
  return ec ? 0 : uint64_t(size);
}

// Passes the first `count` bytes of `path` to `check`: true when they read
// as the archive's beginning, false when they do not.
template <class Check>
Result<bool> CheckFileStart(const fs::path& path, uint64_t count, Check&& check) {
  File file(OpenFile(path, "rb"));
  if (!file) return Failure{Error::ReadFailed, PathText(path)};
  std::vector<uint8_t> chunk(kReceiveChunk);
  while (count > 0) {
    const size_t n = size_t(std::min<uint64_t>(chunk.size(), count));
    // A short read says nothing about the bytes themselves, so it is a failure rather than false,
    // and DownloadArchive then stops with the part file left in place.
    if (std::fread(chunk.data(), 1, n, file.get()) != n)
      return Failure{Error::ReadFailed, PathText(path)};
    if (!check(std::span<const uint8_t>(chunk.data(), n))) return false;
    count -= n;
  }
  return true;
}

}  // namespace

ExchangeOptions DatasetOptions(const std::atomic<bool>* cancel) {
  ExchangeOptions o;
  o.waitTimeout = kDatasetWaitTimeout;
  o.deadline = kNoDeadline;
  // Just the pointer is kept, so the flag has to outlive the exchanges made with these options.
  o.cancel = cancel;
  return o;
}

Result<DatasetManifest> FetchManifest(const std::string& address, const ExchangeOptions& options) {
  ExchangeWaiter waiter(options);
  HttpConnection conn(waiter);
  auto open = Open(conn, waiter, address, kManifestPath, 0, options);
  if (!open) return open.failure();
  if (open.value().head.status != 200)
    return StatusFailure("the manifest", open.value().head.status);
  const uint64_t most = open.value().head.length.value_or(kMaxManifestBytes + 1);
  if (most > kMaxManifestBytes)
    return Failure{Error::Malformed, "dataset manifest: longer than a manifest may be"};
  std::string text = std::move(open.value().rest);
  while (text.size() < most) {
    auto got = conn.Receive(text, size_t(most - text.size()));
    if (!got) return got.failure();
    if (got.value() == 0) break;
  }
  if (open.value().head.length && text.size() < most)
    return Failure{Error::NetworkFailed, "the manifest was cut short"};
  // The bytes that came with the head may run past the announced length; the surplus is cut off
  // before parsing.
  text.resize(std::min<size_t>(text.size(), size_t(most)));
  return ParseManifest(text);
}

Result<ArchiveDownload> DownloadArchive(const std::string& address, const DatasetManifest& manifest,
                                        const fs::path& part, const ByteProgress& progress,
                                        const ExchangeOptions& options) {
  using Clock = std::chrono::steady_clock;
  const uint64_t total = manifest.archiveSize;
  ArchiveDownload result;
  DatasetArchiveReader reader(manifest);
  Clock::duration checking{};
  auto check = [&](std::span<const uint8_t> bytes) {
    const auto start = Clock::now();
    Status s = reader.Take(bytes);
    checking += Clock::now() - start;
    return s;
  };
  auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  File file;
  // Bytes that do not check: the file is no use to a later try.
  auto damaged = [&](const Failure& f) -> Failure {
    // Closed first, because Windows may refuse to remove an open file. A failed removal is
    // ignored, and the failure passed in is the one reported.
    file.reset();
    std::error_code ec;
    fs::remove(part, ec);
    return f;
  };

  uint64_t have = FileBytes(part);
  if (have > total) have = 0;  // not this archive's beginning
  if (have > 0) {
    auto held = CheckFileStart(part, have, check);
    if (!held) return held.failure();
    if (!held.value()) {
      have = 0;
      // The reader's failure is final, so it must start over before it can take the new download.
      reader.Restart();
    }
  }
  result.resumedFrom = have;
  if (progress) progress(have, total, result.resumedFrom);

  // A part file that is already complete needs no request and goes straight to Finish.
  if (have < total) {
    ExchangeWaiter waiter(options);
    HttpConnection conn(waiter);
    auto open = Open(conn, waiter, address, kArchivePath, have, options);
    if (!open) return open.failure();
    const AnswerHead& head = open.value().head;
    if (head.status == 200) {
      have = 0;  // the whole archive comes: start the file again
      result.resumedFrom = 0;
      // The reader may have taken held bytes already, and this answer begins again at byte 0.
      reader.Restart();
    } else if (head.status != 206 || head.rangeFirst != have) {
      // A 206 counts only when its range starts at have; with any other start its bytes would be
      // appended in the wrong place.
      return StatusFailure("the archive", head.status);
    }
    if (!head.length)
      return Failure{Error::NetworkFailed, "the server did not say how long the archive is"};
    // With a total of 1000 and 400 bytes held, a 206 must announce 600 and a 200 must announce
    // 1000.
    if (*head.length != total - have)
      return Failure{Error::NetworkFailed, "the server announces " + std::to_string(*head.length) +
                                               " archive bytes where the manifest leaves " +
                                               std::to_string(total - have)};

    // Opened only after the answer's head has passed, so a refused answer leaves the part file as
    // it was. "wb" drops bytes that failed the check, "ab" goes on behind those that held.
    file.reset(OpenFile(part, have == 0 ? "wb" : "ab"));
    if (!file) return Failure{Error::WriteFailed, PathText(part)};
    // Checked, then written: the file holds only bytes that read as the
    // archive's beginning.
    auto keep = [&](const uint8_t* bytes, size_t n) -> Status {
      if (auto s = check(std::span(bytes, n)); !s) return damaged(s.failure());
      // A failed write leaves the file in place: what did reach it has passed the check, and the
      // next try reads it again.
      if (std::fwrite(bytes, 1, n, file.get()) != n)
        return Failure{Error::WriteFailed, PathText(part)};
      have += n;
      result.received += n;
      if (progress) progress(have, total, result.resumedFrom);
      return Ok();
    };
    const std::string& rest = open.value().rest;
    const size_t first = size_t(std::min<uint64_t>(rest.size(), total - have));
    if (auto s = keep(reinterpret_cast<const uint8_t*>(rest.data()), first); !s) return s.failure();
    // Never asks for a byte past the archive's end: what the server sends
    // after it is not read.
    std::vector<uint8_t> chunk(kReceiveChunk);
    while (have < total) {
      const size_t most = size_t(std::min<uint64_t>(chunk.size(), total - have));
      auto got = conn.ReceiveInto(reinterpret_cast<char*>(chunk.data()), most);
      if (!got) {
        // The part file stays, so a later call can go on from the bytes received so far.
        std::fflush(file.get());
        return got.failure();
      }
      if (got.value() == 0) {
        std::fflush(file.get());
        return Failure{Error::NetworkFailed, "the server closed the connection after " +
                                                 std::to_string(have) + " of " +
                                                 std::to_string(total) + " archive bytes"};
      }
      if (auto s = keep(chunk.data(), got.value()); !s) return s.failure();
    }
    // Buffered bytes may fail to reach the file only now, and FileCloser drops the result of
    // fclose, so the flush is checked here.
    if (std::fflush(file.get()) != 0) return Failure{Error::WriteFailed, PathText(part)};
    file.reset();
  }
  auto entries = reader.Finish();
  // Complete and still wrong: if kept, the file would fail in the same way on the next try, so it
  // is removed.
  if (!entries) return damaged(entries.failure());
  result.entries = std::move(entries).value();
  // Covers the time Take needed for held and received bytes, without that of Finish.
  result.checkSeconds = seconds(checking);
  return result;
}

}  // namespace tb::sync
