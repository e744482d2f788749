// The file-system steps of a safe save on POSIX systems.
//
// Each temporary file carries an exclusive flock from its creation until
// its rename. A later save removes a leftover only when it can take that
// lock, that is, when the save that made it is gone.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "data/safe_save_platform.h"

namespace tb::save_platform {

namespace {

Failure Fail(const fs::path& path, int err, const char* step = nullptr) {
  std::string detail = path.string() + " (";
  if (step) detail += std::string(step) + ": ";
  detail += std::strerror(err);
  detail += ")";
  return Failure{Error::WriteFailed, std::move(detail)};
}

int Fd(intptr_t handle) {
  return static_cast<int>(handle);
}

bool LockExclusive(int fd) {
  int r;
  while ((r = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  return r == 0;
}

}  // namespace

Result<TempFile> TempFile::Create(const fs::path& path, bool& taken) {
  taken = false;
  // Mode 0666: the system takes off the umask (and applies a default ACL)
  // exactly as for any new file, without the process-wide umask changing.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    taken = errno == EEXIST;
    return Fail(path, errno);
  }
  // Where the file system has no locks, saves still work; their leftovers
  // are then never judged abandoned.
  LockExclusive(fd);
  // A clean-up that opened the name between our create and our lock has
  // removed it: try again under another name.
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_nlink == 0) {
    ::close(fd);
    taken = true;
    return Fail(path, ENOENT);
  }
  return TempFile(fd, path);
}

TempFile::TempFile(TempFile&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), flushed_(other.flushed_) {
  other.handle_ = -1;
}

TempFile::~TempFile() {
  if (handle_ < 0) return;
  ::unlink(path_.c_str());
  Close();
}

void TempFile::Close() {
  ::close(Fd(handle_));
  handle_ = -1;
}

Status TempFile::CopyAccessFrom(const fs::path& original) {
  struct stat want, have;
  if (::stat(original.c_str(), &want) != 0) {
    // Removed since we looked: the new file is then simply a new file.
    if (errno == ENOENT) return Ok();
    return Fail(original, errno);
  }
  if (::fstat(Fd(handle_), &have) != 0) return Fail(path_, errno);
  bool owner_kept = true;
  if (have.st_uid != want.st_uid || have.st_gid != want.st_gid) {
    if (::fchown(Fd(handle_), want.st_uid, want.st_gid) != 0) {
      owner_kept = false;
      // A process that may not give files away may still set a group it
      // belongs to.
      if (have.st_gid != want.st_gid)
        (void)::fchown(Fd(handle_), static_cast<uid_t>(-1), want.st_gid);
    }
  }
  // Set-id bits only travel with the owner and group they were given for.
  const mode_t bits = want.st_mode & (owner_kept ? 07777 : 0777);
  if (::fchmod(Fd(handle_), bits) != 0) return Fail(path_, errno, "permissions");
  return Ok();
}

Status TempFile::Write(std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  while (n > 0) {
    ssize_t w = ::write(Fd(handle_), p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return Fail(path_, errno);
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return Ok();
}

Status TempFile::ReplaceTarget(const fs::path& target) {
  if (!flushed_ && ::fsync(Fd(handle_)) != 0) return Fail(path_, errno, "sync");
  // Renamed while still open, so the lock covers the file until it has its
  // final name. A failed close after a successful fsync reports nothing
  // new: the data is already on disk.
  if (::rename(path_.c_str(), target.c_str()) != 0) return Fail(target, errno);
  Close();
  return Ok();
}

// One syncfs per file system the files are on: it returns once everything
// written there, these files among it, is on disk.
Status TempFile::FlushAll(std::span<TempFile> files) {
  std::vector<dev_t> synced;
  for (TempFile& f : files) {
    struct stat st;
    if (::fstat(Fd(f.handle_), &st) != 0) return Fail(f.path_, errno, "sync");
    bool done = false;
    for (dev_t d : synced) done = done || d == st.st_dev;
    if (!done) {
      if (::syncfs(Fd(f.handle_)) != 0) return Fail(f.path_, errno, "sync");
      synced.push_back(st.st_dev);
    }
  }
  for (TempFile& f : files) f.flushed_ = true;
  return Ok();
}

// Half the descriptors the process may still open, within bounds: each
// group of a batch costs one file-system sync, which waits for all that
// is being written to that file system, not only for our files.
size_t TempFilesAtOnce() {
  rlimit files{};
  size_t limit = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
    limit = size_t(files.rlim_cur);
  return std::clamp<size_t>(limit > 128 ? (limit - 64) / 2 : 16, 16, 4096);
}

Status SyncDirectory(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(dir, errno, "directory not synced");
  int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // EINVAL: a file system that cannot sync a directory at all; there is
  // nothing more to wait for.
  if (err != 0 && err != EINVAL) return Fail(dir, err, "directory not synced");
  return Ok();
}

void RemoveAbandonedTemp(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat held, named;
  // The lock is free only when the save that made the file has ended; the
  // name must still be this file (not one made since under the same name).
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
      ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
      held.st_ino == named.st_ino)
    ::unlink(path.c_str());
  ::close(fd);
}

}  // namespace tb::save_platform
