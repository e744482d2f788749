// Every byte the server puts on the wire, pinned: the status lines, the
// headers in their order, the bodies and the log line of each request, for
// the exchange, its refusals, the dashboard and the dataset, against
// tests/server/wire_golden.txt. Times (in bodies and log lines) and the
// client's port are the only fields normalised. Bodies of a few hundred
// bytes are shown whole, longer ones by length and SHA-256.
//
// After a deliberate change of the wire, write the file again with
//   TB_WRITE_WIRE_GOLDEN=1 build/bin/server_tests --gtest_filter='WireGolden.*'
// and review its diff. Addresses 127.0.33.1-3.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "data/sha256.h"
#include "tests/server/server_fixture.h"
#include "tests/support/fixture_dataset.h"

namespace tb::testing {
namespace {

namespace fs = std::filesystem;

enum class Send {
  All,           // the request, then read until the server closes
  HalfClose,     // the request, then the end of the sending side
  AfterInterim,  // the head, the server's interim answer, then the rest
};

// An aggregate, so the case tables can leave out rest and send. The split into head and rest
// decides what the transcript shows and, for AfterInterim, where sending pauses.
struct Exchange {
  std::string name;
  std::string head;       // request line and headers (shown whole)
  std::string rest = {};  // what follows them (shown by its length)
  Send send = Send::All;
};

// Returns a connected socket that the caller must close, or -1 with nothing left open.
int Connect(const std::string& address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(5000);
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // An interrupted call has sent nothing, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the server may answer before it has taken everything
    bytes.remove_prefix(size_t(n));
  }
}

// Reads until the server closes, or until `until` has arrived.
void Receive(int fd, std::string& out, std::string_view until = {}) {
  // One deadline covers the whole read, not each recv, so a server that trickles bytes cannot hold
  // the test beyond 30 seconds. What arrived by then stays in out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  char buf[65536];
  while (until.empty() || out.find(until) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    out.append(buf, size_t(n));
  }
}

std::string Converse(const std::string& address, const Exchange& e) {
  const int fd = Connect(address);
  if (fd < 0) return "(no connection)";
  std::string answer;
  // Both reads append to the same string, so the interim answer and the final one appear together
  // in the transcript. If the server refuses at once, the first read returns with the refusal's
  // head and the rest is still sent.
  if (e.send == Send::AfterInterim) {
    SendAll(fd, e.head);
    Receive(fd, answer, "\r\n\r\n");
    SendAll(fd, e.rest);
  } else {
    SendAll(fd, e.head + e.rest);
    // Closing only the sending side tells the server that no more bytes will come, while its
    // answer can still be read. The cases for cut heads and bodies without a length depend on
    // this.
    if (e.send == Send::HalfClose) ::shutdown(fd, SHUT_WR);
  }
  Receive(fd, answer);
  ::close(fd);
  return answer;
}

std::string WithoutTimes(const std::string& text) {
  // Accepts "T" or a space between date and time, optional milliseconds, and "Z" or " UTC" at the
  // end. Being static, the pattern is compiled once.
  static const std::regex time(R"(\d{4}-\d\d-\d\d[T ]\d\d:\d\d:\d\d(\.\d{3})?(Z| UTC))");
  return std::regex_replace(text, time, "<time>");
}

// Makes each line end and control byte visible, so one piece of wire data stays on one transcript
// line. Backslashes are doubled; otherwise a backslash followed by "r" in the data would look the
// same as a carriage return.
std::string Escaped(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    // Plain char may be signed; without the cast, UTF-8 bytes would be negative and be taken for
    // control bytes.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (u < 0x20 || u == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;  // UTF-8 passes as it is
    }
  }
  return out;
}

// Shows a body in full or as length and hash. It counts as text when it has no control bytes below
// 0x20 other than newline, so a tab or a carriage return makes it binary and its times are left
// alone. An empty body counts as text.
std::string Body(std::string_view body) {
  bool text = true;
  for (const char c : body) text = text && (static_cast<unsigned char>(c) >= 0x20 || c == '\n');
  const std::string shown = text ? WithoutTimes(std::string(body)) : std::string(body);
  // The limit applies after the times are replaced: a 310-byte body with one 20-character time
  // shrinks by 14 to 296 and is shown whole.
  if (text && shown.size() <= 300) return "\"" + Escaped(shown) + "\"";
  // The length is that of the body as sent, while the hash is taken over the normalised text, so
  // it stays the same from run to run.
  return std::to_string(body.size()) + " bytes, sha256 " + HexDigest(Sha256Of(shown).value()) +
         (text ? " (times normalised)" : "");
}

// The answer as lines: any interim answer, the status line and each
// header (as sent, with its line end), then the body.
std::string Describe(std::string_view answer) {
  std::string out;
  constexpr std::string_view kInterim = "HTTP/1.1 100 Continue\r\n\r\n";
  // Interim answers are taken off first, as each ends in a blank line that would otherwise be
  // mistaken for the end of the final head.
  while (answer.starts_with(kInterim)) {
    out += "< " + Escaped(kInterim) + "\n";
    answer.remove_prefix(kInterim.size());
  }
  const size_t end = answer.find("\r\n\r\n");
  // Also the result when the server closes without a word: the body is then shown as an empty
  // string.
  if (end == std::string_view::npos) return out + "< (no head) " + Body(answer) + "\n";
  // The last header's line end is the first half of the blank-line marker at end, so the loop
  // still takes the line that finishes there. With "HTTP/1.1 200 OK" and "A: b", end is 21: the
  // lines start at 0 and 17, then at becomes 23 and the loop stops.
  for (size_t at = 0; at <= end;) {
    const size_t eol = answer.find("\r\n", at) + 2;
    out += "< " + Escaped(answer.substr(at, eol - at)) + "\n";
    at = eol;
  }
  out += "< \\r\\n\n";
  const std::string_view body = answer.substr(end + 4);
  if (!body.empty()) out += "< body " + Body(body) + "\n";
  return out;
}

// A request log line with its time and the client's port normalised.
std::string LogLine(const std::string& line) {
  static const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )");
  // Matches only after the stamp has become "<time>", so the stamp has to be replaced first, in
  // the inner call. The address is kept as $1 and just the port is dropped.
  static const std::regex port(R"(^<time> ([0-9.]+):\d+ )");
  return std::regex_replace(std::regex_replace(line, stamp, "<time> "), port, "<time> $1:<port> ");
}

// A request's head, line by line; long lines and long heads shortened.
std::string RequestHead(const std::string& head) {
  std::string out;
  size_t lines = 0;
  for (size_t at = 0; at < head.size(); ++lines) {
    // With no newline left, find gives npos and the minimum falls back to the last index: for the
    // 8-character head "GET / HT" that is 7 + 1 = 8, the whole text.
    const size_t next = std::min(head.find('\n', at), head.size() - 1) + 1;
    const std::string line = head.substr(at, next - at);
    // Eight lines are shown and the ninth starts the summary, unless the ninth is the last, in
    // which case it is shown as well.
    if (lines == 8 && next < head.size()) {
      out += "> (" + std::to_string(head.size() - at) + " bytes more)\n";
      break;
    }
    // The count includes the line end: the request line with 9000 letters is given as its first 60
    // characters and "(9016 bytes)".
    out += "> " +
           (line.size() > 120
                ? Escaped(line.substr(0, 60)) + "... (" + std::to_string(line.size()) + " bytes)"
                : Escaped(line)) +
           "\n";
    at = next;
  }
  return out;
}

// Runs the exchanges against the server in order, each with the log lines
// it brought.
void Record(TestServer& server, const std::vector<Exchange>& exchanges, std::string& out) {
  // Picks out lines that begin with a time to the millisecond; others are passed over, but still
  // count as seen.
  static const std::regex requestLine(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )");
  // Starting from the current count keeps lines logged before this call, such as those of an
  // earlier section, out of the first exchange.
  size_t seen = server.LogLines().size();
  for (const Exchange& e : exchanges) {
    out += "=== " + e.name + "\n";
    out += RequestHead(e.head);
    if (!e.rest.empty()) out += "> (then " + std::to_string(e.rest.size()) + " bytes)\n";
    out += Describe(Converse(server.address(), e));
    // Read once the connection has ended, so a request has to be logged before its connection
    // closes; a later line would land under the next exchange.
    const auto lines = server.LogLines();
    for (; seen < lines.size(); ++seen)
      if (std::regex_search(lines[seen], requestLine)) out += "log " + LogLine(lines[seen]) + "\n";
  }
}

std::string Table(const std::vector<uint8_t>& body) {
  return std::string(body.begin(), body.end());
}

// The length is a string so that cases can announce a wrong, huge or non-numeric one. uuidLines
// must bring its own line ends, and may be empty or hold several headers.
std::string Upload(std::string_view uuidLines, const std::string& length) {
  return "POST / HTTP/1.0\r\n" + std::string(uuidLines) +
         "Host: 127.0.33.1:5000\r\nContent-Length: " + length +
         "\r\nContent-Type: application/octet-stream\r\nUser-Agent: wxWidgets 2.x\r\n\r\n";
}

std::vector<Exchange> ExchangeCases() {
  const std::string uuid = std::string("Uuid: ") + kUuidA + "\r\n";
  const std::string table = Table(BodyWith({{7, ScoredRecord(7, 0, {0, 0, 0}, {3, 0, 0, 0})}}));
  const std::string empty = Table(EmptyBody());
  const std::string n = std::to_string(kRecordTableBytes);
  // Built without the closing blank line, so on its own this head never ends; the case marked
  // "ended" adds a length and the blank line.
  std::string oversized = "POST / HTTP/1.0\r\n" + uuid;
  while (oversized.size() < 200 * 1024) oversized += "X-Pad: " + std::string(100, 'p') + "\r\n";
  // All of these run in order against one server, so their order is part of what is pinned: the
  // first upload of table brings the record for tile 7, and the same upload again then has nothing
  // new. Later uploads carry empty tables or are refused, which leaves tile 7 as it was. A new
  // case in the middle can change the answers and log lines of those after it.
  return {
      {"GET / as the tool sends it",
       "GET / HTTP/1.0\r\nHost: 127.0.33.1:5000\r\nUser-Agent: wxWidgets 2.x\r\n\r\n"},
      {"GET / as curl sends it",
       "GET / HTTP/1.1\r\nHost: 127.0.33.1:5000\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n\r\n"},
      {"GET / with another header", "GET / HTTP/1.1\r\nX-Other: 1\r\n\r\n"},
      {"GET / with spaces, a query and a fragment", "GET  /?a=1#top  HTTP/1.1\r\n\r\n"},
      {"GET / asking to keep the connection",
       "GET / HTTP/1.1\r\nHost: 127.0.33.1:5000\r\nConnection: keep-alive\r\n\r\n"},
      {"HEAD /", "HEAD / HTTP/1.0\r\nHost: 127.0.33.1:5000\r\n\r\n"},
      {"GET / expecting 100-continue", "GET / HTTP/1.1\r\nExpect: 100-continue\r\n\r\n"},
      {"POST / accepted", Upload(uuid, n), table},
      {"POST / the same again, nothing new", Upload(uuid, n), table},
      {"POST / lower-case Uuid", Upload("Uuid: 0123abcd-89abcdef-00000000-ffffffff\r\n", n), empty},
      {"POST / Uuid not hexadecimal", Upload("Uuid: 0123ABCD-89ABCDEF-0000000G-FFFFFFFF\r\n", n),
       empty},
      {"POST / no Uuid", Upload("", n), empty},
      {"POST / empty Uuid", Upload("Uuid: \r\n", n), empty},
      {"POST / two Uuid headers", Upload(uuid + "Uuid: " + kUuidB + "\r\n", n), empty},
      {"POST / one byte short", Upload(uuid, std::to_string(kRecordTableBytes - 1)),
       empty.substr(1)},
      {"POST / announced one byte long", Upload(uuid, std::to_string(kRecordTableBytes + 1))},
      {"POST / announced beyond 64 bits", Upload(uuid, "99999999999999999999999")},
      {"POST / length no number", Upload(uuid, "12x")},
      {"POST / two lengths, the first the body's",
       "POST / HTTP/1.0\r\n" + uuid + "Content-Length: " + n + "\r\nContent-Length: 5\r\n\r\n",
       empty},
      {"POST / two lengths, the second the body's",
       "POST / HTTP/1.0\r\n" + uuid + "Content-Length: 5\r\nContent-Length: " + n + "\r\n\r\n",
       "abcde"},
      {"POST / expecting 100-continue",
       "POST / HTTP/1.1\r\n" + uuid + "Content-Length: " + n + "\r\nExpect: 100-continue\r\n\r\n",
       empty, Send::AfterInterim},
      {"POST / expecting 100-continue, announced too long",
       "POST / HTTP/1.1\r\n" + uuid + "Content-Length: 139217\r\nExpect: 100-continue\r\n\r\n"},
      {"POST / expecting 100-continue, body along",
       "POST / HTTP/1.1\r\n" + uuid + "Content-Length: 3\r\nExpect: 100-continue\r\n\r\n", "abc"},
      {"POST / no length, the body ends with the connection", "POST / HTTP/1.0\r\n" + uuid + "\r\n",
       empty, Send::HalfClose},
      {"POST / cut short", Upload(uuid, n), "abc", Send::HalfClose},
      {"POST / as a form, as curl sends a file by default",
       "POST / HTTP/1.1\r\n" + uuid + "Content-Length: " + n +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n",
       empty},
      {"POST / another path", "POST /upload HTTP/1.0\r\n" + uuid + "Content-Length: 0\r\n\r\n"},
      {"unknown method", "FOO / HTTP/1.1\r\n\r\n"},
      {"method in lower case", "get / HTTP/1.1\r\n\r\n"},
      {"OPTIONS /", "OPTIONS / HTTP/1.1\r\n\r\n"},
      {"PUT / with a body", "PUT / HTTP/1.1\r\nContent-Length: 3\r\n\r\n", "abc"},
      {"PUT / announced too long", "PUT / HTTP/1.1\r\nContent-Length: 139217\r\n\r\n"},
      {"DELETE /", "DELETE / HTTP/1.1\r\nContent-Length: 0\r\n\r\n"},
      {"PATCH /", "PATCH / HTTP/1.1\r\nContent-Length: 0\r\n\r\n"},
      {"TRACE /", "TRACE / HTTP/1.1\r\n\r\n"},
      {"CONNECT", "CONNECT 127.0.33.1:5000 HTTP/1.1\r\n\r\n"},
      {"PRI /", "PRI / HTTP/1.1\r\nContent-Length: 0\r\n\r\n"},
      {"GET unknown path", "GET /x HTTP/1.0\r\n\r\n"},
      {"HEAD unknown path", "HEAD /x HTTP/1.0\r\n\r\n"},
      {"GET HTTP/2.0", "GET / HTTP/2.0\r\n\r\n"},
      {"HEAD HTTP/0.9", "HEAD / HTTP/0.9\r\n\r\n"},
      {"request line of two words", "GET /\r\n\r\n"},
      {"request line of four words", "GET / HTTP/1.1 x\r\n\r\n"},
      {"target with two queries", "GET /?a?b HTTP/1.1\r\n\r\n"},
      {"lines ending in LF alone", "GET / HTTP/1.1\nHost: a\n\n"},
      {"a header line ending in LF alone", "POST / HTTP/1.0\r\nX: y\nContent-Length: 0\r\n\r\n"},
      {"a header line without a colon", "GET / HTTP/1.0\r\nNo colon here\r\n\r\n"},
      {"head cut short", "GET / HTTP/1.1\r\nHost: a\r\n", "", Send::HalfClose},
      {"request line cut short", "GET / HT", "", Send::HalfClose},
      {"request line too long", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n"},
      {"header line too long", "GET / HTTP/1.1\r\nX: " + std::string(9000, 'a') + "\r\n\r\n"},
      {"head over 64 KiB", oversized},
      {"head over 64 KiB, ended", oversized + "Content-Length: " + n + "\r\n\r\n"},
      {"two requests at once", "GET / HTTP/1.1\r\n\r\nGET /x HTTP/1.1\r\n\r\n"},
      {"an upload and a download at once", Upload(uuid, n), empty + "GET /x HTTP/1.0\r\n\r\n"},
      {"GET / with a body", "GET / HTTP/1.1\r\nContent-Length: 3\r\n\r\n", "abc"},
  };
}

std::vector<Exchange> DashboardCases() {
  std::vector<Exchange> out;
  auto get = [&](std::string method, std::string target, std::string extra = "",
                 std::string note = "") {
    out.push_back(
        {method + " " + target + note,
         method + " " + target + " HTTP/1.1\r\nHost: 127.0.33.1:5000\r\n" + extra + "\r\n"});
  };
  for (const char* target : {"/status",
                             "/status/",
                             "/statusx",
                             "/api/status",
                             "/api/leaderboard",
                             "/api/history",
                             "/api/history?points=1",
                             "/api/history?points=0",
                             "/api/gallery",
                             "/api/suspects",
                             "/api/tile/7",
                             "/api/tile/8701",
                             "/api/nothing",
                             "/api",
                             "/tile/7",
                             "/tile/7/target.png",
                             "/tile/7/composite.png",
                             "/tile/8/composite.png",
                             "/tile/99999",
                             "/%61pi/status"})
    get("GET", target);
  get("HEAD", "/api/status");
  get("HEAD", "/status");
  get("GET", "/tile/7/target.png", "If-None-Match: \"t7\"\r\n", " (its tag)");
  get("GET", "/tile/7/target.png", "If-None-Match: \"t8\"\r\n", " (another tag)");
  get("OPTIONS", "/api/status");
  get("DELETE", "/tile/7", "Content-Length: 0\r\n");
  out.push_back({"POST /status with a body", "POST /status HTTP/1.0\r\nContent-Length: 10\r\n\r\n",
                 std::string(10, 'x')});
  out.push_back({"POST /api/status announced too long",
                 "POST /api/status HTTP/1.0\r\nContent-Length: 99999999\r\n\r\n"});
  return out;
}

std::vector<Exchange> DatasetCases() {
  std::vector<Exchange> out;
  // Extra headers become part of the case's name and are escaped there, because a raw line end
  // would break the "=== " line in two.
  auto get = [&](std::string method, std::string target, std::string extra = "",
                 std::string rest = "") {
    out.push_back(
        {method + " " + target + (extra.empty() ? "" : " " + Escaped(extra)),
         method + " " + target + " HTTP/1.0\r\nHost: 127.0.33.1:5000\r\n" + extra + "\r\n", rest});
  };
  const std::string archive = "/dataset/dataset.tar";
  get("GET", "/dataset/manifest.json");
  get("HEAD", "/dataset/manifest.json");
  get("GET", "/dataset/manifest.json?x=1");
  get("GET", archive);
  get("HEAD", archive);
  // Covers a closed range, an open one, a suffix, ends and starts with very large numbers, a
  // malformed one, a reversed one, two ranges at once, an unknown unit and a suffix of zero bytes.
  for (const char* range :
       {"bytes=0-9", "bytes=100-", "bytes=-10", "bytes=0-99999999", "bytes=99999999-", "bytes=abc",
        "bytes=5-2", "bytes=0-1,5-6", "items=0-", "bytes=-0"})
    get("GET", archive, "Range: " + std::string(range) + "\r\n");
  get("HEAD", archive, "Range: bytes=0-9\r\n");
  for (const char* target : {"/dataset", "/dataset/", "/dataset/nothing", "/dataset/../x",
                             "/%64ataset/dataset.tar", "/dataset/dataset.tar/"})
    get("GET", target);
  get("OPTIONS", archive);
  get("DELETE", "/dataset/manifest.json", "Content-Length: 0\r\n");
  // Named by hand, since the names made by get do not mention the bytes after the head and this
  // one would repeat an earlier name.
  out.push_back(
      {"GET archive, a byte after the head", "GET /dataset/dataset.tar HTTP/1.0\r\n\r\n", "x"});
  out.push_back(
      {"GET manifest, a byte after the head", "GET /dataset/manifest.json HTTP/1.0\r\n\r\n", "x"});
  return out;
}

TEST(WireGolden, EveryAnswerAndLogLineIsAsPinned) {
  std::string transcript;
  {
    server::ServerOptions o;
    o.datasetDir = SharedDatasetDir();
    TestServer server("127.0.33.1", o);
    ASSERT_TRUE(server.started());
    transcript += "##### the exchange\n";
    Record(server, ExchangeCases(), transcript);
    transcript += "##### the dashboard\n";
    // The list of tiles that need a person is made in the background: it
    // has measured the upload's best before the dashboard is asked.
    server->WaitForSuspects();
    Record(server, DashboardCases(), transcript);
    transcript += "##### the dataset\n";
    Record(server, DatasetCases(), transcript);
  }
  {
    // A contributor whose forged claims used up its allowance.
    server::ServerOptions o;
    o.forgedPerMinute = 1;
    TestServer server("127.0.33.2", o);
    ASSERT_TRUE(server.started());
    TileRecord forged = ScoredRecord(9, 0, {0, 0, 0}, {5, 0, 0, 0});
    forged.score -= 1;
    const std::string body = Table(BodyWith({{9, forged}}));
    const std::string uuid = std::string("Uuid: ") + kUuidB + "\r\n";
    const std::string n = std::to_string(kRecordTableBytes);
    transcript += "##### forged claims\n";
    Record(server,
           {{"POST / a forged claim", Upload(uuid, n), body},
            {"POST / after the allowance", Upload(uuid, n), body},
            {"POST / after the allowance, expecting 100-continue",
             "POST / HTTP/1.1\r\n" + uuid + "Content-Length: " + n +
                 "\r\nExpect: 100-continue\r\n\r\n"},
            {"POST / after the allowance, no length", "POST / HTTP/1.0\r\n" + uuid + "\r\n", body,
             Send::HalfClose},
            {"POST / after the allowance, length no number", Upload(uuid, "x")},
            {"POST /status after the allowance",
             "POST /status HTTP/1.0\r\n" + uuid + "Content-Length: 0\r\n\r\n"},
            {"GET / after the allowance", "GET / HTTP/1.0\r\n\r\n"}},
           transcript);
  }
  {
    // A cache folder that cannot be made: no dataset handed out.
    const fs::path dir = MakeTempDir("tb-wire-golden");
    std::ofstream(dir / "file") << "not a folder";
    server::ServerOptions o;
    o.datasetDir = SharedDatasetDir();
    o.cacheDir = dir / "file" / "cache";
    TestServer server("127.0.33.3", o);
    ASSERT_TRUE(server.started());
    transcript += "##### no dataset handed out\n";
    Record(server,
           {{"GET manifest", "GET /dataset/manifest.json HTTP/1.0\r\n\r\n"},
            {"GET archive", "GET /dataset/dataset.tar HTTP/1.0\r\n\r\n"},
            {"HEAD archive", "HEAD /dataset/dataset.tar HTTP/1.0\r\n\r\n"},
            {"GET other", "GET /dataset/other HTTP/1.0\r\n\r\n"}},
           transcript);
    server.Close();
    fs::remove_all(dir);
  }

  const std::string golden = TB_WIRE_GOLDEN;
  if (std::getenv("TB_WRITE_WIRE_GOLDEN")) {
    std::ofstream(golden, std::ios::binary) << transcript;
    GTEST_SKIP() << "written: " << golden;
  }
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << golden;
  const std::string expected{std::istreambuf_iterator<char>(in), {}};
  if (transcript == expected) return;
  // The first case that differs, whole.
  auto cases = [](const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
      size_t next = text.find("\n=== ", at + 1);
      next = next == std::string::npos ? text.size() : next + 1;
      out.push_back(text.substr(at, next - at));
      at = next;
    }
    return out;
  };
  const auto got = cases(transcript), want = cases(expected);
  for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    const std::string g = i < got.size() ? got[i] : "(none)",
                      w = i < want.size() ? want[i] : "(none)";
    if (g != w) FAIL() << "pinned:\n" << w << "\nnow:\n" << g;
  }
}

}  // namespace
}  // namespace tb::testing
