// The steps of a safe save that each operating system does its own way.
// data/safe_save.cpp decides what to write where; one implementation file
// per system (data/safe_save_posix.cpp) does the file-system work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "data/result.h"

namespace tb::save_platform {

namespace fs = std::filesystem;

// A temporary file being written for one save. While it is open, no other
// save's clean-up removes it (see RemoveAbandonedTemp). Destroying it
// before ReplaceTarget succeeded closes and removes it.
class TempFile {
 public:
  // Creates `path`, which must not exist, as a plain create would (so the
  // permissions a new file gets come from the system, not from us).
  // `taken` tells a name collision, worth another try under another name,
  // from a real failure.
  static Result<TempFile> Create(const fs::path& path, bool& taken);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile();

  // Gives the file the permission bits of `original`, an existing file, and
  // its owner and group where the process may set them.
  Status CopyAccessFrom(const fs::path& original);
  Status Write(std::span<const uint8_t> bytes);
  // Flushes the file to disk (unless FlushAll did) and renames it over
  // `target`.
  Status ReplaceTarget(const fs::path& target);

  // Flushes many written files to disk at once, for far less than one
  // flush each where the system allows (a whole-file-system sync on Linux).
  static Status FlushAll(std::span<TempFile> files);

 private:
  TempFile(intptr_t handle, fs::path path) : handle_(handle), path_(std::move(path)) {}
  void Close();

  intptr_t handle_ = -1;
  fs::path path_;
  bool flushed_ = false;
};

// How many temporary files one process may hold open at once for a batch
// of saves (each holds a descriptor or handle until its rename).
size_t TempFilesAtOnce();

// Makes the renames in `dir` durable.
Status SyncDirectory(const fs::path& dir);

// Removes `path`, a temporary file of an earlier save, unless a save that is
// still running holds it. Best effort: a file it cannot judge stays.
void RemoveAbandonedTemp(const fs::path& path);

}  // namespace tb::save_platform
