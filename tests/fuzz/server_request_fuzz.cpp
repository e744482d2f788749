// The contest server's request handling, in process, over loopback: any
// request line, headers ("Uuid", lengths), body size and records. The
// first input byte chooses the form: bit 0 clear, the rest is sent as it
// is; set, the rest up to a NUL byte is the header lines of a POST and
// what follows patches its table body (18 bytes a record, as in
// server_review_fuzz). A refused request changes nothing; an accepted
// upload only lowers scores, to records that verify; the server keeps
// answering.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "data/record_table.h"
#include "server/contest_server.h"
#include "server/http_framing.h"
#include "server/upload_review.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_dataset.h"
#include "tests/support/fixture_dataset.h"

namespace {

constexpr const char* kAddress = "127.0.3.2";

tb::server::ContestServer& Server() {
  static tb::server::ContestServer* server = [] {
    tb::server::ServerOptions o;
    o.ioTimeout = std::chrono::seconds(2);
    o.connectionDeadline = std::chrono::seconds(10);
    o.workerThreads = 4;
    o.log = [](const std::string&) {};
    const auto dataDir = tb::testing::MakeTempDir("tb-fuzz-server");
    auto opened = tb::server::ContestServer::Open(dataDir, tb::fuzzing::FuzzVerifier(), o);
    FUZZ_CHECK(opened.ok());
    auto* s = opened.value().release();
    FUZZ_CHECK(s->Start(kAddress).ok());
    return s;
  }();
  return *server;
}

struct Answer {
  int status = 0;
  std::string body;
};

// Sends the request, closes the sending side (so that a request shorter
// than it claims ends at once) unless told not to, and reads the answer
// until the server closes. Status 0: no answer.
Answer Exchange(std::string_view request, bool halfClose = true) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval tv{15, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(tb::server::kContestPort);
  ::inet_pton(AF_INET, kAddress, &a.sin_addr);
  Answer out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return out;
  }
  size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may refuse before the body ends
    sent += size_t(n);
  }
  if (halfClose) ::shutdown(fd, SHUT_WR);
  std::string got;
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    got.append(chunk, size_t(n));
  }
  ::close(fd);
  if (got.starts_with("HTTP/1.") && got.size() >= 12) out.status = std::atoi(got.c_str() + 9);
  const size_t end = got.find("\r\n\r\n");
  if (end != std::string::npos) out.body = got.substr(end + 4);
  return out;
}

// The "Uuid" header value of a request as the server reads it (its own
// framing, which http_framing_fuzz checks), when it has exactly one.
std::optional<std::string> UuidOf(std::string_view request) {
  const tb::server::Framed f = tb::server::FrameRequest(request, true, {64 * 1024, 1 << 20});
  if (!f.headRead || f.request.HeaderCount("Uuid") != 1) return std::nullopt;
  return std::string(*f.request.Header("Uuid"));
}

uint64_t UploadsOf(const std::optional<std::string>& uuid) {
  if (!uuid || !tb::server::CanonicalUuid(*uuid)) return 0;
  auto stats = Server().Contributor(*uuid);
  FUZZ_CHECK(stats.ok());
  return stats.value() ? stats.value()->uploads : 0;
}

std::string BuildRequest(const uint8_t* data, size_t size) {
  if (size == 0 || (data[0] & 1) == 0)
    return std::string(reinterpret_cast<const char*>(data) + (size ? 1 : 0), size ? size - 1 : 0);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t nul = rest.find('\0');
  const std::string_view headers = rest.substr(0, nul);
  tb::RecordTable table;
  tb::FillEmpty(table);
  if (nul != std::string_view::npos) {
    const auto* p = reinterpret_cast<const uint8_t*>(rest.data()) + nul + 1;
    for (size_t left = rest.size() - nul - 1; left >= 18; left -= 18, p += 18)
      table[uint32_t(p[0] | (p[1] << 8)) % tb::kTileCount] = tb::DecodeRecord(p + 2);
  }
  const std::vector<uint8_t> body = tb::EncodeRecordTable(table);
  std::string request = "POST / HTTP/1.0\r\n";
  request.append(headers).append("\r\n");
  request.append(reinterpret_cast<const char*>(body.data()), body.size());
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto verifier = tb::fuzzing::FuzzVerifier();
  tb::server::ContestServer& server = Server();
  static uint64_t runs = 0;

  const std::string request = BuildRequest(data, size);
  const auto uuid = UuidOf(request);
  const std::vector<uint8_t> before = server.CurrentTable();
  const uint64_t uploadsBefore = UploadsOf(uuid);

  const Answer answer = Exchange(request);
  const std::vector<uint8_t> after = server.CurrentTable();
  FUZZ_CHECK(after.size() == tb::kRecordTableBytes);
  const bool post = request.starts_with("POST ");
  const uint64_t uploadsAfter = UploadsOf(uuid);
  // No answer at all (status 0: the library drops the answer to a client
  // that has closed its sending side) may come before or after the
  // upload was stored; a refusal that was answered changed nothing.
  const bool stored =
      post && (answer.status == 200 ||
               (answer.status == 0 && (after != before || uploadsAfter != uploadsBefore)));
  if (!stored) {
    FUZZ_CHECK(after == before);
    FUZZ_CHECK(uploadsAfter == uploadsBefore);
    if (answer.status == 200 && request.starts_with("GET "))
      FUZZ_CHECK(answer.body.size() == tb::kRecordTableBytes);
  } else {
    // Stored: one upload more, and only true improvements.
    FUZZ_CHECK(!uuid || uploadsAfter == uploadsBefore + 1);
    tb::RecordTable was, now;
    tb::DecodeRecordTable(before, was);
    tb::DecodeRecordTable(after, now);
    for (uint32_t t = 0; t < tb::kTileCount; ++t) {
      if (now[t] == was[t]) continue;
      FUZZ_CHECK(now[t].score < was[t].score && now[t].fieldsInRange());
      FUZZ_CHECK(verifier->Score(t, now[t]) == now[t].score);
    }
  }
  // Whatever came before, the server still serves the table.
  if (++runs % 64 == 0) {
    const Answer get = Exchange("GET / HTTP/1.0\r\n\r\n", false);
    if (get.status != 200) std::fprintf(stderr, "GET answered %d\n", get.status);
    FUZZ_CHECK(get.status == 200 && get.body.size() == tb::kRecordTableBytes);
  }
  return 0;
}
