// TcpSocket on the BSD socket calls that POSIX systems and Winsock 2 share.
// What differs between the two comes from one small header per system,
// chosen by the build (sync/CMakeLists.txt): sync/tcp_socket_posix.h and
// sync/tcp_socket_win.h, which both give, in namespace socket_system, the
// system headers, the native handle type (Native, ToNative, OptionLength),
// Start, LastError, SystemFailure, the error tests (Interrupted,
// WouldBlock, ConnectUnderWay), OpenStream, Close, SendSome, ReceiveSome
// and WaitReady.
#include "sync/tcp_socket.h"

#include <algorithm>
#include <cstring>

#include TB_SOCKET_SYSTEM_HEADER

namespace tb::sync {

namespace sys = socket_system;

namespace {

Ipv4Address FromInAddr(const in_addr& ip) {
  Ipv4Address out;
  std::memcpy(out.data(), &ip.s_addr, 4);
  return out;
}

// One send or receive: what it moved, or that it could not move anything
// now. An interrupted call is made again.
template <class Call>
Result<SocketStep> Step(Call call) {
  for (;;) {
    const auto n = call();
    if (n >= 0) return SocketStep{SocketStep::Done, static_cast<size_t>(n)};
    const int err = sys::LastError();
    if (sys::WouldBlock(err)) return SocketStep{SocketStep::WouldBlock, 0};
    if (!sys::Interrupted(err)) return sys::SystemFailure(err);
  }
}

}  // namespace

std::optional<Ipv4Address> ResolveIpv4(const std::string& host) {
  if (!sys::Start()) return std::nullopt;
  in_addr ip{};
  if (::inet_pton(AF_INET, host.c_str(), &ip) == 1) return FromInAddr(ip);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  ip = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return FromInAddr(ip);
}

TcpSocket::~TcpSocket() {
  if (handle_ != -1) sys::Close(handle_);
}

Result<bool> TcpSocket::StartConnect(Ipv4Address ip, uint16_t port) {
  if (!sys::Start()) return sys::SystemFailure(sys::LastError());
  auto opened = sys::OpenStream();
  if (!opened) return opened.failure();
  handle_ = opened.value();
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  std::memcpy(&peer.sin_addr.s_addr, ip.data(), 4);
  if (::connect(sys::ToNative(handle_), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
    return true;
  const int err = sys::LastError();
  if (!sys::ConnectUnderWay(err)) return sys::SystemFailure(err);
  return false;
}

Status TcpSocket::FinishConnect() {
  int err = 0;
  sys::OptionLength len = sizeof err;
  if (::getsockopt(sys::ToNative(handle_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err),
                   &len) != 0)
    err = sys::LastError();
  if (err != 0) return sys::SystemFailure(err);
  return Ok();
}

Result<SocketStep> TcpSocket::Send(const uint8_t* data, size_t size) {
  return Step([&] { return sys::SendSome(handle_, data, size); });
}

Result<SocketStep> TcpSocket::Receive(char* into, size_t most) {
  return Step([&] { return sys::ReceiveSome(handle_, into, most); });
}

Result<bool> TcpSocket::Wait(SocketReady ready, std::chrono::milliseconds timeout) {
  return sys::WaitReady(handle_, ready,
                        std::max<std::chrono::milliseconds::rep>(0, timeout.count()));
}

}  // namespace tb::sync
