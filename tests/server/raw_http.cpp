#include "tests/server/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

namespace tb::testing {

namespace {

// The caller owns the returned descriptor; -1 means failure. inet_pton takes numeric addresses
// only, so a host name fails without any lookup.
int Connect(const std::string& address) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(5000);
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1 ||
      connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; a SIGPIPE would end the
    // whole test binary.
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

// Reads until the peer closes, an error, or the deadline. True on close.
bool ReadToClose(int fd, std::string& out, std::chrono::steady_clock::time_point deadline) {
  char buf[65536];
  for (;;) {
    // Worked out afresh on each turn, so a peer that trickles bytes cannot stretch the total wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, int(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;  // closed or reset
    out.append(buf, size_t(n));
  }
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

RawAnswer RawExchange(const std::string& address, std::string_view request,
                      std::chrono::seconds timeout) {
  RawAnswer a;
  int fd = Connect(address);
  if (fd < 0) return a;
  a.connected = true;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  SendAll(fd, request);  // the server may answer before taking everything
  std::string raw;
  ReadToClose(fd, raw, deadline);
  close(fd);

  const size_t end = raw.find("\r\n\r\n");
  // Without a full head the answer keeps status 0 while connected stays true, which tells a silent
  // close from a failed connect.
  if (raw.compare(0, 5, "HTTP/") != 0 || end == std::string::npos) return a;
  const size_t sp = raw.find(' ');
  // In "HTTP/1.1 200 OK" the space is at 8; atoi starts at 9 and stops at the next space, giving
  // 200.
  a.status = std::atoi(raw.c_str() + sp + 1);
  size_t pos = raw.find("\r\n") + 2;
  while (pos < end) {
    size_t eol = raw.find("\r\n", pos);
    std::string line = raw.substr(pos, eol - pos);
    if (size_t colon = line.find(':'); colon != std::string::npos) {
      size_t v = colon + 1;
      while (v < line.size() && line[v] == ' ') ++v;
      // A repeated header name keeps its last value.
      a.headers[Lower(line.substr(0, colon))] = line.substr(v);
    }
    pos = eol + 2;
  }
  a.body = raw.substr(end + 4);
  return a;
}

std::string UploadRequest(const std::string& address, std::string_view uuid,
                          const std::vector<uint8_t>& body) {
  std::string r = "POST / HTTP/1.0\r\n";
  r += "Uuid: " + std::string(uuid) + "\r\n";
  r += "Host: " + address + ":5000\r\n";
  r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  r += "Content-Type: application/octet-stream\r\n";
  r += "User-Agent: wxWidgets 2.x\r\n\r\n";
  r.append(reinterpret_cast<const char*>(body.data()), body.size());
  return r;
}

std::string DownloadRequest(const std::string& address) {
  return "GET / HTTP/1.0\r\nHost: " + address + ":5000\r\nUser-Agent: wxWidgets 2.x\r\n\r\n";
}

RawConnection::RawConnection(const std::string& address) : fd_(Connect(address)) {}

RawConnection::~RawConnection() {
  if (fd_ >= 0) close(fd_);
}

bool RawConnection::Send(std::string_view bytes) {
  return fd_ >= 0 && SendAll(fd_, bytes);
}

bool RawConnection::WaitClosed(std::chrono::milliseconds timeout) {
  std::string ignored;
  return fd_ >= 0 && ReadToClose(fd_, ignored, std::chrono::steady_clock::now() + timeout);
}

}  // namespace tb::testing
