// Winsock 2: non-blocking sockets (FIONBIO), connect completion and every
// wait through select, errors from WSAGetLastError.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>

#include "sync/tcp_socket.h"

namespace tb::sync {

namespace {

// Winsock is started once per process and left running until it ends.
bool WinsockStarted() {
  // The initialiser of a static local runs once even when several threads arrive together. A
  // failed start is remembered as well and not tried again.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Fetches the system's text as UTF-16 and converts it to UTF-8. When the system has no text for
// the code, the number in brackets still identifies the error.
std::string ErrorText(int err) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the function stores a pointer to its own buffer in text, hence the cast
  // of the pointer's address; LocalFree releases it below. IGNORE_INSERTS is needed because no
  // arguments are given for placeholders in the message.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(err), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n > 0 && text) {
    // The first conversion only measures, the second fills the string. The length n is passed, so
    // no terminating zero is counted.
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<size_t>(std::max(bytes, 0)));
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), bytes, nullptr,
                          nullptr);
    // System messages end in a line break, which would split the text from the number added after
    // it.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
      out.pop_back();
  }
  if (text) ::LocalFree(text);
  return out + " (Winsock error " + std::to_string(err) + ")";
}

Failure SystemFailure(int err) {
  return Failure{Error::NetworkFailed, ErrorText(err)};
}

SOCKET Sock(intptr_t handle) {
  return static_cast<SOCKET>(handle);
}

Ipv4Address FromInAddr(const in_addr& ip) {
  Ipv4Address out;
  std::memcpy(out.data(), &ip.s_addr, 4);
  return out;
}

// A send or receive never moves more than this at once (its size is an int).
constexpr size_t kMaxStep = 1 << 20;

}  // namespace

std::optional<Ipv4Address> ResolveIpv4(const std::string& host) {
  // Winsock must be running before inet_pton or getaddrinfo is called, so this comes first even
  // for a dotted address.
  if (!WinsockStarted()) return std::nullopt;
  in_addr ip{};
  if (::inet_pton(AF_INET, host.c_str(), &ip) == 1) return FromInAddr(ip);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  // The address is copied out before the list it lies in is freed.
  ip = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return FromInAddr(ip);
}

TcpSocket::~TcpSocket() {
  // Compared with -1, the value of INVALID_SOCKET, and not tested for its sign: SOCKET is
  // unsigned, so a negative intptr_t need not mean that there is none.
  if (handle_ != -1) ::closesocket(Sock(handle_));
}

Result<bool> TcpSocket::StartConnect(Ipv4Address ip, uint16_t port) {
  if (!WinsockStarted()) return SystemFailure(::WSAGetLastError());
  // The socket is not inherited by child processes. It starts out blocking, unlike one made with
  // SOCK_NONBLOCK.
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return SystemFailure(::WSAGetLastError());
  // Stored at once, so that the destructor closes the socket if a later step fails.
  handle_ = static_cast<intptr_t>(s);
  u_long nonBlocking = 1;
  // Has to come before connect, which would otherwise block until the connection is made or
  // refused.
  if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) return SystemFailure(::WSAGetLastError());
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  std::memcpy(&peer.sin_addr.s_addr, ip.data(), 4);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return true;
  const int err = ::WSAGetLastError();
  // Winsock reports a connect under way as WSAEWOULDBLOCK, where POSIX uses EINPROGRESS.
  if (err != WSAEWOULDBLOCK) return SystemFailure(err);
  return false;
}

Status TcpSocket::FinishConnect() {
  int err = 0;
  int len = sizeof err;
  // SO_ERROR gives the outcome of the connect, 0 for success. If the query itself fails, its own
  // error takes that place.
  if (::getsockopt(Sock(handle_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0)
    err = ::WSAGetLastError();
  if (err != 0) return SystemFailure(err);
  return Ok();
}

Result<SocketStep> TcpSocket::Send(const uint8_t* data, size_t size) {
  // Larger sizes are cut to kMaxStep before the cast to int. For 3 MiB at most 1 MiB is moved, and
  // the caller goes on from the count returned.
  const int n = ::send(Sock(handle_), reinterpret_cast<const char*>(data),
                       static_cast<int>(std::min(size, kMaxStep)), 0);
  if (n >= 0) return SocketStep{SocketStep::Done, static_cast<size_t>(n)};
  const int err = ::WSAGetLastError();
  if (err == WSAEWOULDBLOCK) return SocketStep{SocketStep::WouldBlock, 0};
  return SystemFailure(err);
}

Result<SocketStep> TcpSocket::Receive(char* into, size_t most) {
  const int n = ::recv(Sock(handle_), into, static_cast<int>(std::min(most, kMaxStep)), 0);
  // 0 is the peer's orderly close when most is not 0; no data yet comes as WSAEWOULDBLOCK instead.
  if (n >= 0) return SocketStep{SocketStep::Done, static_cast<size_t>(n)};
  const int err = ::WSAGetLastError();
  if (err == WSAEWOULDBLOCK) return SocketStep{SocketStep::WouldBlock, 0};
  return SystemFailure(err);
}

Result<bool> TcpSocket::Wait(SocketReady ready, std::chrono::milliseconds timeout) {
  const SOCKET s = Sock(handle_);
  // select overwrites its sets, so they are built afresh for each wait.
  fd_set wanted, failed;
  FD_ZERO(&wanted);
  FD_ZERO(&failed);
  FD_SET(s, &wanted);
  // A failed non-blocking connect shows in the exception set, not the
  // write set: it counts as ready, and FinishConnect reports the error.
  if (ready == SocketReady::Writable) FD_SET(s, &failed);
  const auto ms = std::max<std::chrono::milliseconds::rep>(0, timeout.count());
  // Split into seconds and microseconds: 1500 ms becomes 1 s and 500,000 µs.
  timeval tv{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000 * 1000)};
  // Winsock ignores the first argument, so 0 will do. When waiting to read, the failed set stays
  // empty, which is allowed because wanted holds the socket.
  const int n = ready == SocketReady::Readable ? ::select(0, &wanted, nullptr, &failed, &tv)
                                               : ::select(0, nullptr, &wanted, &failed, &tv);
  if (n == SOCKET_ERROR) return SystemFailure(::WSAGetLastError());
  // 0 means that the time ran out with neither set ready.
  return n > 0;
}

}  // namespace tb::sync
