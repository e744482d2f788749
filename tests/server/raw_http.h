// A bare-socket HTTP client for the server tests: sends exactly the bytes
// given (well-formed or not, all at once or in pieces) and reads the
// answer until the server closes.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tb::testing {

struct RawAnswer {
  bool connected = false;
  int status = 0;                              // 0 when no status line came
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Connects to address:5000, sends request, reads until the server closes
// (or the timeout passes) and parses the answer.
RawAnswer RawExchange(const std::string& address, std::string_view request,
                      std::chrono::seconds timeout = std::chrono::seconds(30));

// The request the contest client sends: HTTP/1.0, its five headers.
std::string UploadRequest(const std::string& address, std::string_view uuid,
                          const std::vector<uint8_t>& body);
std::string DownloadRequest(const std::string& address);

// An open connection for tests that send slowly or not at all.
class RawConnection {
 public:
  explicit RawConnection(const std::string& address);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool ok() const { return fd_ >= 0; }
  bool Send(std::string_view bytes);
  // True when the server closed the connection (or reset it) within the
  // timeout; bytes it sent meanwhile are dropped.
  bool WaitClosed(std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
};

}  // namespace tb::testing
