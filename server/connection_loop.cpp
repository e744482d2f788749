#include "server/connection_loop.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/sigpipe_guard.h"

namespace tb::server {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kListenBacklog = 1024;
// Descriptors kept for everything but client connections (database,
// log, the loop's own).
constexpr size_t kReservedDescriptors = 64;
// What the client may still send after its answer before the close.
constexpr size_t kDrainBytes = 256 * 1024;
constexpr std::chrono::milliseconds kDrainTime{200};
// How often bounds are checked.
constexpr std::chrono::milliseconds kSweepEvery{50};
// Connections one loop accepts before it looks at its others again.
constexpr int kAcceptsPerWake = 8;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// File bytes one connection may send before the loop turns to its other
// connections (a fast reader would otherwise keep the loop to itself).
constexpr size_t kFileBytesPerTurn = 512 * 1024;

enum class Phase { Reading, Processing, Writing, Draining };

struct Connection {
  int fd = -1;
  uint32_t address = 0;  // network order
  std::string peerAddress;
  int peerPort = 0;
  Phase phase = Phase::Reading;
  uint32_t events = 0;  // registered with epoll; 0: not registered
  Clock::time_point deadline, lastIo, drainEnd;

  std::string in;
  bool headKnown = false;
  size_t headBytes = 0;
  size_t need = 0;        // bytes the request takes (head and body)
  bool untilEof = false;  // body of unknown length: read until the client's FIN
  bool eof = false;
  bool refusedOnHead = false;
  bool continueSent = false;
  bool extraReceived = false;

  // The answer: head and body, sent one after the other. They are `out`
  // for the workers' answers, bytes held by `keep` for ready ones.
  std::string out;
  std::shared_ptr<const void> keep;
  std::string_view outHead, outBody;
  int file = -1;  // a file body (ReadyAnswer::file), instead of outBody
  uint64_t fileOffset = 0, fileLength = 0;
  size_t sent = 0;
  bool drain = true;
  size_t dropped = 0;
};

struct Completion {
  int fd;
  std::string bytes;
  size_t sent;
  bool drain;
};

// What the loops share.
struct Shared {
  LoopOptions options;
  ConnectionLoop::Handler handler;
  ConnectionLoop::HeadCheck headCheck;
  ConnectionLoop::QuickAnswer quick;
  size_t maxConnections = 0;

  int listenFd = -1;
  std::atomic<size_t> listenersLeft{0};  // loops still watching listenFd
  std::atomic<bool> stopping{false};

  // Connections open, in all and per client address, over every loop.
  std::mutex countMutex;
  size_t open = 0;
  std::unordered_map<uint32_t, uint32_t> perAddress;

  std::unique_ptr<httplib::ThreadPool> downloads, uploads;

  ~Shared() {
    if (listenFd >= 0) ::close(listenFd);
  }

  // Counts a new connection from `address`, or refuses it when a limit is
  // reached.
  bool Admit(uint32_t address) {
    std::lock_guard lock(countMutex);
    if (open >= maxConnections) return false;
    uint32_t& fromThere = perAddress[address];
    if (fromThere >= options.perAddress) {
      if (fromThere == 0) perAddress.erase(address);
      return false;
    }
    ++fromThere;
    ++open;
    return true;
  }
  void Release(uint32_t address) {
    std::lock_guard lock(countMutex);
    --open;
    auto count = perAddress.find(address);
    if (count != perAddress.end() && --count->second == 0) perAddress.erase(count);
  }
  // The last loop to let go of the listening socket closes it: new
  // connections are refused from then on.
  void LetGoOfListener() {
    if (listenersLeft.fetch_sub(1) == 1) {
      ::close(listenFd);
      listenFd = -1;
    }
  }
};

// One thread's share of the connections: those it accepted, from
// accept to close.
struct Loop {
  Shared& shared;
  const LoopOptions& options;
  int listenFd;  // the shared one, until this loop lets go of it
  int epollFd = -1, wakeFd = -1;
  bool listening = false;
  Clock::time_point listenResume;
  std::unordered_map<int, Connection> connections;
  std::vector<char> readBuffer = std::vector<char>(64 * 1024);

  std::mutex doneMutex;
  std::vector<Completion> done;
  std::thread thread;

  explicit Loop(Shared& s);
  ~Loop() {
    for (int fd : {epollFd, wakeFd})
      if (fd >= 0) ::close(fd);
  }

  void Run();
  void Listen(bool on);
  void Accept(Clock::time_point now);
  void SetInterest(Connection& c, uint32_t events);
  void Close(int fd);
  void OnReadable(Connection& c, Clock::time_point now);
  void Evaluate(Connection& c, Clock::time_point now);
  void Dispatch(Connection& c);
  bool AnswerAtOnce(Connection& c, Clock::time_point now);
  void StartWriting(Connection& c, Clock::time_point now);
  void OnWritable(Connection& c, Clock::time_point now);
  void Finish(Connection& c, Clock::time_point now);
  void OnDrain(Connection& c);
  void TakeCompletions(Clock::time_point now);
  void Sweep(Clock::time_point now);
  void Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
  }
};

Loop::Loop(Shared& s) : shared(s), options(s.options), listenFd(s.listenFd) {}

}  // namespace

struct ConnectionLoop::Impl {
  Shared shared;
  // Destroyed first: their threads are joined by then.
  std::vector<std::unique_ptr<Loop>> loops;
};

ConnectionLoop::ConnectionLoop(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ConnectionLoop::~ConnectionLoop() {
  Stop();
}

size_t ConnectionLoop::maxConnections() const {
  return impl_->shared.maxConnections;
}

Result<std::unique_ptr<ConnectionLoop>> ConnectionLoop::Start(const std::string& address,
                                                              uint16_t port,
                                                              const LoopOptions& options,
                                                              Handler handler, HeadCheck headCheck,
                                                              QuickAnswer quick) {
  const std::string where = address + ":" + std::to_string(port);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1)
    return Failure{Error::NetworkFailed, address + ": not an IPv4 address"};

  auto impl = std::make_unique<Impl>();
  Shared& shared = impl->shared;
  shared.options = options;
  shared.handler = std::move(handler);
  shared.headCheck = std::move(headCheck);
  shared.quick = std::move(quick);
  rlimit files{};
  const size_t fdLimit = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                             ? size_t(files.rlim_cur)
                             : 1024;
  const size_t usable =
      fdLimit > 2 * kReservedDescriptors ? fdLimit - kReservedDescriptors : fdLimit / 2;
  shared.maxConnections =
      options.maxConnections ? std::min(options.maxConnections, usable) : usable;

  shared.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (shared.listenFd < 0) return Failure{Error::NetworkFailed, where + ": no socket"};
  // Address reuse for quick restarts, but no port sharing: a second server
  // on the same address must fail to bind.
  int yes = 1;
  ::setsockopt(shared.listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // Answers go out as soon as they are written; accepted connections
  // inherit this from the listening socket (no call per connection).
  ::setsockopt(shared.listenFd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  if (::bind(shared.listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(shared.listenFd, kListenBacklog) != 0)
    return Failure{Error::NetworkFailed, where + ": cannot listen (address in use?)"};
  // Every loop watches the one listening socket; a new connection wakes
  // one of them, and that one accepts it.
  const size_t loopCount = std::max<size_t>(1, options.loopThreads);
  for (size_t i = 0; i < loopCount; ++i) {
    auto loop = std::make_unique<Loop>(shared);
    loop->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    loop->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (loop->epollFd < 0 || loop->wakeFd < 0)
      return Failure{Error::NetworkFailed, where + ": cannot accept connections"};
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = loop->wakeFd;
    ::epoll_ctl(loop->epollFd, EPOLL_CTL_ADD, loop->wakeFd, &ev);
    loop->Listen(true);
    impl->loops.push_back(std::move(loop));
  }
  shared.listenersLeft = loopCount;

  shared.downloads =
      std::make_unique<httplib::ThreadPool>(std::max<size_t>(1, options.downloadThreads));
  shared.uploads =
      std::make_unique<httplib::ThreadPool>(std::max<size_t>(1, options.uploadThreads));
  for (auto& loop : impl->loops) loop->thread = std::thread([raw = loop.get()] { raw->Run(); });
  return std::unique_ptr<ConnectionLoop>(new ConnectionLoop(std::move(impl)));
}

void ConnectionLoop::Stop() {
  if (!impl_ || impl_->loops.empty() || !impl_->loops.front()->thread.joinable()) return;
  impl_->shared.stopping = true;
  for (auto& loop : impl_->loops) loop->Wake();
  for (auto& loop : impl_->loops) loop->thread.join();
  impl_->shared.downloads->shutdown();
  impl_->shared.uploads->shutdown();
}

void Loop::Listen(bool on) {
  if (on == listening) return;
  if (on) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLEXCLUSIVE;
    ev.data.fd = listenFd;
    ::epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &ev);
  } else {
    ::epoll_ctl(epollFd, EPOLL_CTL_DEL, listenFd, nullptr);
  }
  listening = on;
}

void Loop::SetInterest(Connection& c, uint32_t events) {
  if (events == c.events) return;
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = c.fd;
  const int op = events == 0 ? EPOLL_CTL_DEL : c.events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
  ::epoll_ctl(epollFd, op, c.fd, &ev);
  c.events = events;
}

void Loop::Close(int fd) {
  auto it = connections.find(fd);
  if (it == connections.end()) return;
  Connection& c = it->second;
  // Closing the only descriptor of the socket takes it out of the epoll
  // set as well: no call of its own for that.
  ::close(c.fd);
  shared.Release(c.address);
  connections.erase(it);
}

void Loop::Accept(Clock::time_point now) {
  // A few at a time: the other loops take their share of a crowd, and
  // this one gets back to its own connections.
  for (int taken = 0; taken < kAcceptsPerWake; ++taken) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const int fd =
        ::accept4(listenFd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: stop taking connections for a moment rather
        // than spin on the waiting ones.
        Listen(false);
        listenResume = now + std::chrono::milliseconds(100);
      }
      return;
    }
    const uint32_t address = sa.sin_addr.s_addr;
    if (!shared.Admit(address)) {
      ::close(fd);  // beyond the limits: closed at once
      continue;
    }
    Connection& c = connections[fd];
    c.fd = fd;
    c.address = address;
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
    c.peerAddress = text;
    c.peerPort = ntohs(sa.sin_port);
    c.deadline = now + options.deadline;
    c.lastIo = now;
    // The request has often arrived with the connection: read it at once,
    // and wait for it only when it has not.
    OnReadable(c, now);
    auto it = connections.find(fd);
    if (it != connections.end() && it->second.phase == Phase::Reading)
      SetInterest(it->second, EPOLLIN);
  }
}

void Loop::OnReadable(Connection& c, Clock::time_point now) {
  for (;;) {
    const size_t cap = c.headKnown ? c.need : options.maxHeadBytes;
    if (c.in.size() >= cap) break;
    // Read into the loop's buffer and keep only what came: a connection
    // that sends little holds little.
    const size_t want = std::min(cap - c.in.size(), readBuffer.size());
    const ssize_t n = ::recv(c.fd, readBuffer.data(), want, 0);
    if (n > 0) {
      c.in.append(readBuffer.data(), size_t(n));
      c.lastIo = now;
      if (!c.headKnown) {
        const int fd = c.fd;
        Evaluate(c, now);  // the head fixes how much more to read
        // A ready answer may have been sent and the connection closed.
        auto it = connections.find(fd);
        if (it == connections.end() || it->second.phase != Phase::Reading) return;
      }
      continue;
    }
    if (n == 0) {
      c.eof = true;
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    Close(c.fd);  // reset by the client
    return;
  }
  Evaluate(c, now);
}

void Loop::Evaluate(Connection& c, Clock::time_point now) {
  (void)now;
  if (c.phase != Phase::Reading) return;
  if (!c.headKnown) {
    if (auto head = ScanRequestHead(c.in)) {
      c.headKnown = true;
      c.headBytes = head->bytes;
      c.need = head->bytes;
      if (MethodHasBody(head->method)) {
        const std::optional<uint64_t> length =
            head->contentLength ? AnnouncedLength(*head->contentLength) : std::nullopt;
        const uint64_t announced = length.value_or(0);
        if (head->contentLength && (!length || announced > options.maxBodyBytes)) {
          c.refusedOnHead = true;  // the library refuses it on the header
        } else if (shared.headCheck && !shared.headCheck(*head, c.peerAddress)) {
          c.refusedOnHead = true;
        } else if (head->contentLength) {
          c.need += size_t(announced);
        } else {
          // No length: the body ends with the client's FIN (the library
          // reads it so); one byte over the limit lets it see the excess.
          c.need += options.maxBodyBytes + 1;
          c.untilEof = true;
        }
        if (!c.refusedOnHead && head->expectContinue && c.in.size() < c.need) {
          ::send(c.fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          c.continueSent = true;
        }
      }
    } else if (c.in.size() >= options.maxHeadBytes || c.eof) {
      if (c.in.empty()) return Close(c.fd);
      return Dispatch(c);  // a head too long, or cut short: the library answers it
    } else {
      return;
    }
  }
  const bool complete = c.untilEof ? (c.eof || c.in.size() >= c.need) : c.in.size() >= c.need;
  if (complete && AnswerAtOnce(c, now)) return;
  if (complete || c.eof) Dispatch(c);
}

bool Loop::AnswerAtOnce(Connection& c, Clock::time_point now) {
  if (!shared.quick || c.refusedOnHead || c.untilEof || c.continueSent ||
      c.in.size() != c.headBytes || c.need != c.headBytes)
    return false;
  std::optional<ReadyAnswer> answer = shared.quick(c.in, c.peerAddress, c.peerPort);
  if (!answer) return false;
  c.phase = Phase::Writing;
  c.in.clear();
  c.in.shrink_to_fit();
  c.keep = std::move(answer->keep);
  c.outHead = answer->head;
  c.outBody = answer->body;
  c.file = answer->file;
  c.fileOffset = answer->fileOffset;
  c.fileLength = answer->file >= 0 ? answer->fileLength : 0;
  c.sent = 0;
  c.drain = true;
  // A file takes as long as the client takes to read it: only each wait
  // is bounded.
  if (c.file >= 0) c.deadline = Clock::time_point::max();
  StartWriting(c, now);
  return true;
}

void Loop::StartWriting(Connection& c, Clock::time_point now) {
  c.lastIo = now;
  // Sending has its own bound: the deadline, or one wait after the
  // answer was ready, whichever is later.
  if (c.deadline != Clock::time_point::max())
    c.deadline = std::max(c.deadline, now + options.ioTimeout);
  OnWritable(c, now);
}

void Loop::Dispatch(Connection& c) {
  c.phase = Phase::Processing;
  SetInterest(c, 0);
  c.extraReceived = c.headKnown && !c.untilEof && c.in.size() > c.need;
  ReceivedRequest request;
  request.peerAddress = c.peerAddress;
  request.peerPort = c.peerPort;
  request.refusedOnHead = c.refusedOnHead;
  // Only an upload whose body arrived whole has scores to check.
  const bool upload = c.headKnown && !c.refusedOnHead && c.in.rfind("POST ", 0) == 0 &&
                      c.in.size() - c.headBytes >= options.maxBodyBytes;
  request.bytes = std::move(c.in);
  c.in.clear();
  const int fd = c.fd;
  const bool continueSent = c.continueSent;
  auto job = [this, fd, continueSent, request = std::move(request)]() {
    LoopAnswer answer = shared.handler(request);
    // The interim answer went out already when the body was awaited.
    if (continueSent && std::string_view(answer.bytes).substr(0, kContinue.size()) == kContinue)
      answer.bytes.erase(0, kContinue.size());
    size_t sent = 0;
    while (sent < answer.bytes.size()) {
      const ssize_t n = ::send(fd, answer.bytes.data() + sent, answer.bytes.size() - sent,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += size_t(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;  // the socket is full (the loop sends the rest) or gone
    }
    {
      std::lock_guard lock(doneMutex);
      done.push_back(Completion{fd, std::move(answer.bytes), sent, answer.drain});
    }
    Wake();
  };
  (upload ? shared.uploads : shared.downloads)->enqueue(std::move(job));
}

void Loop::TakeCompletions(Clock::time_point now) {
  uint64_t count = 0;
  [[maybe_unused]] auto n = ::read(wakeFd, &count, sizeof count);
  std::vector<Completion> batch;
  {
    std::lock_guard lock(doneMutex);
    batch.swap(done);
  }
  for (Completion& d : batch) {
    auto it = connections.find(d.fd);
    if (it == connections.end()) continue;
    Connection& c = it->second;
    c.phase = Phase::Writing;
    c.out = std::move(d.bytes);
    c.outHead = c.out;
    c.outBody = {};
    c.sent = d.sent;
    c.drain = d.drain;
    StartWriting(c, now);
  }
}

void Loop::OnWritable(Connection& c, Clock::time_point now) {
  const size_t total = c.outHead.size() + (c.file >= 0 ? size_t(c.fileLength) : c.outBody.size());
  size_t turn = 0;
  while (c.sent < total) {
    if (c.file >= 0 && c.sent >= c.outHead.size()) {
      if (turn >= kFileBytesPerTurn) return SetInterest(c, EPOLLOUT);  // the others' turn
      off_t at = off_t(c.fileOffset + (c.sent - c.outHead.size()));
      const ssize_t n = ::sendfile(c.fd, c.file, &at, std::min(total - c.sent, kFileBytesPerTurn));
      if (n > 0) {
        c.sent += size_t(n);
        turn += size_t(n);
        c.lastIo = now;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return SetInterest(c, EPOLLOUT);
      if (n < 0 && errno == EPIPE) TakePendingSigpipe();  // sendfile has no MSG_NOSIGNAL
      return Close(c.fd);  // the file ended early, or the client is gone
    }
    iovec parts[2];
    int count = 0;
    if (c.sent < c.outHead.size())
      parts[count++] = {const_cast<char*>(c.outHead.data()) + c.sent, c.outHead.size() - c.sent};
    const size_t intoBody = c.sent > c.outHead.size() ? c.sent - c.outHead.size() : 0;
    if (intoBody < c.outBody.size())
      parts[count++] = {const_cast<char*>(c.outBody.data()) + intoBody,
                        c.outBody.size() - intoBody};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = size_t(count);
    const ssize_t n = ::sendmsg(c.fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c.sent += size_t(n);
      c.lastIo = now;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return SetInterest(c, EPOLLOUT);
    return Close(c.fd);
  }
  Finish(c, now);
}

void Loop::Finish(Connection& c, Clock::time_point now) {
  // Only unread bytes at the close make the system answer with a reset; a
  // client that sent just its request is closed at once.
  int pending = 0;
  const bool unread = c.extraReceived || (::ioctl(c.fd, FIONREAD, &pending) == 0 && pending > 0);
  if (!c.drain || !unread || ::shutdown(c.fd, SHUT_WR) != 0) return Close(c.fd);
  c.phase = Phase::Draining;
  c.out.clear();
  c.keep.reset();
  c.outHead = c.outBody = {};
  c.file = -1;
  c.drainEnd = now + kDrainTime;
  SetInterest(c, EPOLLIN);
}

void Loop::OnDrain(Connection& c) {
  char sink[16384];
  for (;;) {
    const ssize_t n = ::recv(c.fd, sink, sizeof sink, 0);
    if (n > 0) {
      c.dropped += size_t(n);
      if (c.dropped >= kDrainBytes) return Close(c.fd);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    return Close(c.fd);  // the client closed too
  }
}

void Loop::Sweep(Clock::time_point now) {
  if (!listening && !shared.stopping && now >= listenResume) Listen(true);
  std::vector<int> expired, overdue;
  for (auto& [fd, c] : connections) {
    const bool idle = now - c.lastIo >= options.ioTimeout;
    switch (c.phase) {
      case Phase::Reading:
        if (shared.stopping)
          expired.push_back(fd);
        else if (idle || now >= c.deadline)
          overdue.push_back(fd);
        break;
      case Phase::Writing:
        if (idle || now >= c.deadline) expired.push_back(fd);
        break;
      case Phase::Draining:
        if (now >= c.drainEnd) expired.push_back(fd);
        break;
      case Phase::Processing:
        break;
    }
  }
  for (int fd : expired) Close(fd);
  // A request that stopped arriving is answered from what came (the
  // library refuses it); a connection that sent nothing is just closed.
  for (int fd : overdue) {
    Connection& c = connections.at(fd);
    if (c.in.empty() && !c.headKnown)
      Close(fd);
    else
      Dispatch(c);
  }
}

void Loop::Run() {
  // The file bodies go out by sendfile, which raises SIGPIPE when the
  // client has gone; it is kept from the process here.
  BlockSigpipeInThisThread();
  std::vector<epoll_event> events(256);
  auto nextSweep = Clock::now() + kSweepEvery;
  for (;;) {
    const int n =
        ::epoll_wait(epollFd, events.data(), int(events.size()), int(kSweepEvery.count()));
    const auto now = Clock::now();
    for (int i = 0; i < n; ++i) {
      const int fd = events[size_t(i)].data.fd;
      const uint32_t ev = events[size_t(i)].events;
      if (fd == listenFd) {
        if (!shared.stopping) Accept(now);
        continue;
      }
      if (fd == wakeFd) {
        TakeCompletions(now);
        continue;
      }
      auto it = connections.find(fd);
      if (it == connections.end()) continue;
      Connection& c = it->second;
      switch (c.phase) {
        case Phase::Reading:
          OnReadable(c, now);
          break;
        case Phase::Writing:
          if (ev & (EPOLLERR | EPOLLHUP) && !(ev & EPOLLOUT))
            Close(fd);
          else
            OnWritable(c, now);
          break;
        case Phase::Draining:
          OnDrain(c);
          break;
        case Phase::Processing:
          break;
      }
    }
    if (shared.stopping && listenFd >= 0) {
      Listen(false);
      listenFd = -1;
      shared.LetGoOfListener();
    }
    if (now >= nextSweep || shared.stopping) {
      Sweep(now);
      nextSweep = now + kSweepEvery;
    }
    if (shared.stopping && connections.empty()) return;
  }
}

}  // namespace tb::server
