// The byte stream of one request as the HTTP library reads and writes it.
// The connection loop has already received the request (head and body, or
// as much as the client sent before it stopped or hit a bound), so reads
// come from memory and end where the received bytes end; the answer is
// collected in memory for the loop to send. The library's parsing, limits
// and answers stay exactly what they are over a socket, while no worker
// ever waits for a client.
#pragma once

#include <httplib.h>

#include <string>

namespace tb::server {

class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(const std::string& received, std::string peerAddress, int peerPort);

  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override;  // 0 once the received bytes are used up
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  int socket() const override { return -1; }

  std::string& answer() { return answer_; }

 private:
  const std::string& received_;
  size_t at_ = 0;
  std::string peerAddress_;
  int peerPort_;
  std::string answer_;
};

}  // namespace tb::server
