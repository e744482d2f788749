/*
 * Ties a mount to an object's lifetime: a refused mount is recorded rather than thrown, and the
 * folder is removed either way.
 */
#include "tests/support/small_tmpfs.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "tests/support/fixture_dataset.h"

namespace tb::testing {

SmallTmpfs::SmallTmpfs(const char* prefix, uint64_t bytes) : dir_(MakeTempDir(prefix)) {
  const std::string size = "size=" + std::to_string(bytes);
  mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0;
  if (!mounted_)
    error_ = "a tmpfs cannot be mounted here (" + std::string(std::strerror(errno)) + ")";
}

SmallTmpfs::~SmallTmpfs() {
  // Detached first, since a mount point cannot be removed while mounted.
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace tb::testing
