// A tmpfs of a few bytes mounted on a fresh folder: a disk that really
// fills, for tests of what a program does without room. Mounting needs
// privileges (root, or CAP_SYS_ADMIN in the test's namespace): a test
// checks ok() and skips, giving error(), where it is not allowed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tb::testing {

class SmallTmpfs {
 public:
  SmallTmpfs(const char* prefix, uint64_t bytes);
  ~SmallTmpfs();  // unmounts it and removes the folder
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool ok() const { return mounted_; }
  const std::string& error() const { return error_; }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace tb::testing
