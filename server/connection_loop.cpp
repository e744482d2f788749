#include "server/connection_loop.h"

#include <arpa/inet.h>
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
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/sigpipe_guard.h"
#include "server/worker_pool.h"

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

  // What came of the request. Its own allocation: a request handed on
  // keeps it, and the views into it stay valid.
  std::unique_ptr<std::string> in = std::make_unique<std::string>();
  size_t wanted = 0;      // bytes to read before framing again
  bool headRead = false;  // the request's head has arrived and was read
  bool eof = false;
  bool bodyRefused = false;
  bool continueSent = false;
  bool extraReceived = false;

  HttpReply reply;  // the answer being sent
  size_t sent = 0;  // of its head, then its body
  size_t dropped = 0;
};

// A worker's answer, handed to the connection's loop to send.
struct Completion {
  int fd;
  HttpReply reply;
};

// What the loops share.
struct Shared {
  LoopOptions options;
  ConnectionLoop::Service service;
  size_t maxConnections = 0;

  int listenFd = -1;
  std::atomic<size_t> listenersLeft{0};  // loops still watching listenFd
  std::atomic<bool> stopping{false};

  // Connections open, in all and per client address, over every loop.
  std::mutex countMutex;
  size_t open = 0;
  std::unordered_map<uint32_t, uint32_t> perAddress;

  std::unique_ptr<WorkerPool> downloads, uploads;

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

// Whether a line end at `from` or after it ends an empty line (LF, or
// CR LF, after a line end or at the start).
bool EmptyLineFrom(std::string_view in, size_t from) {
  for (size_t i = in.find('\n', from); i != std::string_view::npos; i = in.find('\n', i + 1)) {
    const size_t start = i > 0 && in[i - 1] == '\r' ? i - 1 : i;
    if (start == 0 || in[start - 1] == '\n') return true;
  }
  return false;
}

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
  void Evaluate(Connection& c, Clock::time_point now, bool ended);
  void Dispatch(Connection& c, Framed framed, Clock::time_point now);
  void StartWriting(Connection& c, HttpReply reply, Clock::time_point now);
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
                                                              Service service) {
  const std::string where = address + ":" + std::to_string(port);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1)
    return Failure{Error::NetworkFailed, address + ": not an IPv4 address"};

  auto impl = std::make_unique<Impl>();
  Shared& shared = impl->shared;
  shared.options = options;
  shared.service = std::move(service);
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

  shared.downloads = std::make_unique<WorkerPool>(std::max<size_t>(1, options.downloadThreads));
  shared.uploads = std::make_unique<WorkerPool>(std::max<size_t>(1, options.uploadThreads));
  for (auto& loop : impl->loops) loop->thread = std::thread([raw = loop.get()] { raw->Run(); });
  return std::unique_ptr<ConnectionLoop>(new ConnectionLoop(std::move(impl)));
}

void ConnectionLoop::Stop() {
  if (!impl_ || impl_->loops.empty() || !impl_->loops.front()->thread.joinable()) return;
  impl_->shared.stopping = true;
  for (auto& loop : impl_->loops) loop->Wake();
  for (auto& loop : impl_->loops) loop->thread.join();
  impl_->shared.downloads.reset();  // joins the workers, whose jobs are done
  impl_->shared.uploads.reset();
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
    // Until the head has come, as much as a head may take; then what the
    // request takes.
    const size_t cap = c.headRead ? c.wanted : options.limits.maxHeadBytes;
    if (c.in->size() >= cap) break;
    // Read into the loop's buffer and keep only what came: a connection
    // that sends little holds little.
    const size_t want = std::min(cap - c.in->size(), readBuffer.size());
    const ssize_t n = ::recv(c.fd, readBuffer.data(), want, 0);
    if (n > 0) {
      c.in->append(readBuffer.data(), size_t(n));
      c.lastIo = now;
      // Only an empty line ends a head: only then is it worth a look.
      if (!c.headRead && EmptyLineFrom(*c.in, c.in->size() - size_t(n))) {
        const int fd = c.fd;
        Evaluate(c, now, false);
        // The request may have been answered and the connection closed.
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
  if (c.headRead || c.eof || c.in->size() >= options.limits.maxHeadBytes) Evaluate(c, now, false);
}

void Loop::Evaluate(Connection& c, Clock::time_point now, bool ended) {
  if (c.phase != Phase::Reading) return;
  ended = ended || c.eof;
  if (c.in->empty()) {
    if (ended) Close(c.fd);  // nothing was asked
    return;
  }
  // A body is framed again once it has all come (or the client stopped).
  if (c.headRead && !ended && c.in->size() < c.wanted) return;
  Framed f = FrameRequest(*c.in, ended, options.limits);
  if (f.headRead && !c.headRead) {
    c.headRead = true;
    // The server may refuse the body on the head alone: then none of it
    // is read.
    const ConnectionLoop::Service& service = shared.service;
    if (f.readsBody && !f.bodyRefused && service.admit &&
        !service.admit(f.request, c.peerAddress)) {
      c.bodyRefused = true;
      return Dispatch(c, std::move(f), now);
    }
  }
  if (f.state != Framed::State::NeedMore) return Dispatch(c, std::move(f), now);
  c.wanted = f.wanted;
  if (f.expectContinue && !c.continueSent) {
    ::send(c.fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    c.continueSent = true;
  }
}

void Loop::Dispatch(Connection& c, Framed framed, Clock::time_point now) {
  c.phase = Phase::Processing;
  SetInterest(c, 0);
  c.extraReceived = c.in->size() > framed.consumed;
  // The request and the bytes it points into go together.
  struct Held {
    std::unique_ptr<std::string> bytes;
    Incoming request;
  };
  auto held = std::make_shared<Held>();
  held->bytes = std::move(c.in);
  c.in = std::make_unique<std::string>();
  Incoming& in = held->request;
  in.framed = std::move(framed);
  in.peerAddress = c.peerAddress;
  in.peerPort = c.peerPort;
  in.bodyRefused = c.bodyRefused;
  in.continueSent = c.continueSent;
  in.bytesAfter = c.extraReceived;
  const ConnectionLoop::Service& service = shared.service;
  const ConnectionLoop::Lane lane = service.lane(in);
  if (lane == ConnectionLoop::Lane::Loop) return StartWriting(c, service.answer(in), now);
  const int fd = c.fd;
  auto job = [this, fd, held = std::move(held)] {
    HttpReply reply = shared.service.answer(held->request);
    std::lock_guard lock(doneMutex);
    done.push_back(Completion{fd, std::move(reply)});
    Wake();
  };
  (lane == ConnectionLoop::Lane::Uploads ? shared.uploads : shared.downloads)->Run(std::move(job));
}

void Loop::StartWriting(Connection& c, HttpReply reply, Clock::time_point now) {
  c.phase = Phase::Writing;
  c.reply = std::move(reply);
  c.sent = 0;
  c.lastIo = now;
  // A file takes as long as the client takes to read it: only each wait
  // is bounded. Anything else has its own bound: the deadline, or one wait
  // after the answer was ready, whichever is later.
  if (c.reply.file >= 0)
    c.deadline = Clock::time_point::max();
  else
    c.deadline = std::max(c.deadline, now + options.ioTimeout);
  OnWritable(c, now);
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
    if (it != connections.end()) StartWriting(it->second, std::move(d.reply), now);
  }
}

void Loop::OnWritable(Connection& c, Clock::time_point now) {
  const HttpReply& r = c.reply;
  const size_t head = r.head.size();
  const size_t total = head + (r.file >= 0 ? size_t(r.fileLength) : r.body.size());
  size_t turn = 0;
  while (c.sent < total) {
    if (r.file >= 0 && c.sent >= head) {
      if (turn >= kFileBytesPerTurn) return SetInterest(c, EPOLLOUT);  // the others' turn
      off_t at = off_t(r.fileOffset + (c.sent - head));
      const ssize_t n = ::sendfile(c.fd, r.file, &at, std::min(total - c.sent, kFileBytesPerTurn));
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
    if (c.sent < head) parts[count++] = {const_cast<char*>(r.head.data()) + c.sent, head - c.sent};
    const size_t intoBody = c.sent > head ? c.sent - head : 0;
    if (r.file < 0 && intoBody < r.body.size())
      parts[count++] = {const_cast<char*>(r.body.data()) + intoBody, r.body.size() - intoBody};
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
  if (!c.reply.drain || !unread || ::shutdown(c.fd, SHUT_WR) != 0) return Close(c.fd);
  c.phase = Phase::Draining;
  c.reply = {};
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
  // A request that stopped arriving is answered from what came; a
  // connection that sent nothing is just closed.
  for (int fd : overdue) Evaluate(connections.at(fd), now, true);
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
