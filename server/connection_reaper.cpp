#include "server/connection_reaper.h"

#include <dirent.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tb::server {

namespace {

// The peer of fd when it is a connected IPv4 TCP socket accepted on
// `local`; 0 otherwise.
uint64_t PeerKeyOf(int fd, const sockaddr_in& local) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return 0;
  sockaddr_in me{}, peer{};
  socklen_t n = sizeof(me);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&me), &n) != 0 || me.sin_family != AF_INET)
    return 0;
  if (me.sin_port != local.sin_port) return 0;
  if (local.sin_addr.s_addr != htonl(INADDR_ANY) && me.sin_addr.s_addr != local.sin_addr.s_addr)
    return 0;
  n = sizeof(peer);
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &n) != 0) return 0;  // the listener
  return (uint64_t{peer.sin_addr.s_addr} << 16) | peer.sin_port | (uint64_t{1} << 48);
}

// True once a worker has the connection: it has read what the client
// sent, or it has an answer waiting to go out. A connection still queued
// for a worker holds its request unread and has sent nothing.
bool InService(int fd) {
  int unread = 0, unsent = 0;
  if (ioctl(fd, SIOCINQ, &unread) != 0 || ioctl(fd, SIOCOUTQ, &unsent) != 0) return true;
  return unread == 0 || unsent > 0;
}

std::vector<int> OpenDescriptors() {
  std::vector<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return fds;
  const int own = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    int fd = std::atoi(e->d_name);
    if (fd != own) fds.push_back(fd);
  }
  closedir(dir);
  return fds;
}

}  // namespace

ConnectionReaper::ConnectionReaper(const sockaddr_in& local, std::chrono::milliseconds deadline)
    : local_(local), deadline_(deadline) {
  thread_ = std::thread([this] { Loop(); });
}

ConnectionReaper::~ConnectionReaper() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

uint64_t ConnectionReaper::reaped() const {
  std::lock_guard lock(mutex_);
  return reaped_;
}

void ConnectionReaper::Loop() {
  // A few looks per deadline, at most one per 100 ms and at least one a second.
  auto period =
      std::clamp(deadline_ / 4, std::chrono::milliseconds(100), std::chrono::milliseconds(1000));
  std::unique_lock lock(mutex_);
  while (!cv_.wait_for(lock, period, [&] { return stopping_; })) {
    lock.unlock();
    Scan();
    lock.lock();
  }
}

void ConnectionReaper::Scan() {
  const auto now = std::chrono::steady_clock::now();
  std::map<int, Seen> next;
  uint64_t cut = 0;
  for (int fd : OpenDescriptors()) {
    uint64_t key = PeerKeyOf(fd, local_);
    if (key == 0) continue;
    Seen s{key, std::nullopt};
    if (auto it = seen_.find(fd); it != seen_.end() && it->second.peerKey == key)
      s.since = it->second.since;
    if (!s.since && InService(fd)) s.since = now;
    if (s.since && now - *s.since > deadline_ && PeerKeyOf(fd, local_) == key) {
      shutdown(fd, SHUT_RDWR);
      ++cut;
    }
    next.emplace(fd, s);
  }
  seen_ = std::move(next);
  if (cut) {
    std::lock_guard lock(mutex_);
    reaped_ += cut;
  }
}

}  // namespace tb::server
