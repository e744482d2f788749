// The file-system steps of a safe save on Windows, on the wide-character
// calls. The temporary file is opened without sharing until its rename, so
// a later save's clean-up cannot delete it while its save runs; the rename
// is MoveFileExW with MOVEFILE_WRITE_THROUGH after FlushFileBuffers, which
// returns only once the rename is on disk (Windows has no directory sync).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "data/path_text.h"
#include "data/safe_save_platform.h"
#include "data/windows_error_text.h"

namespace tb::save_platform {

namespace {

Failure Fail(const fs::path& path, DWORD err, const char* step = nullptr) {
  std::string detail = PathText(path) + " (";
  if (step) detail += std::string(step) + ": ";
  detail += WindowsErrorText(err, "Windows");
  detail += ")";
  return Failure{Error::WriteFailed, std::move(detail)};
}

HANDLE Handle(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

constexpr intptr_t kNoHandle = -1;  // INVALID_HANDLE_VALUE

// WriteFile takes a DWORD count.
constexpr size_t kMaxWrite = size_t{1} << 30;

}  // namespace

Result<TempFile> TempFile::Create(const fs::path& path, bool& taken) {
  taken = false;
  // No sharing: nobody else opens, renames or deletes it while we hold it.
  // A new file gets the folder's inherited permissions, as any new file.
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    taken = err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS;
    return Fail(path, err);
  }
  return TempFile(reinterpret_cast<intptr_t>(h), path);
}

TempFile::TempFile(TempFile&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), flushed_(other.flushed_) {
  other.handle_ = kNoHandle;
  other.path_.clear();
}

TempFile::~TempFile() {
  if (handle_ != kNoHandle) Close();
  // Not renamed: the temporary file goes.
  if (!path_.empty()) ::DeleteFileW(path_.c_str());
}

void TempFile::Close() {
  ::CloseHandle(Handle(handle_));
  handle_ = kNoHandle;
}

// The replaced file's permissions are its folder's inherited ones, which the
// new file has too; nothing to copy.
Status TempFile::CopyAccessFrom(const fs::path&) {
  return Ok();
}

Status TempFile::Write(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(std::min(bytes.size(), kMaxWrite));
    DWORD wrote = 0;
    if (!::WriteFile(Handle(handle_), bytes.data(), want, &wrote, nullptr) || wrote == 0)
      return Fail(path_, ::GetLastError(), "write");
    bytes = bytes.subspan(wrote);
  }
  return Ok();
}

Status TempFile::ReplaceTarget(const fs::path& target) {
  if (!flushed_ && !::FlushFileBuffers(Handle(handle_)))
    return Fail(path_, ::GetLastError(), "flush");
  Close();
  if (!::MoveFileExW(path_.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return Fail(target, ::GetLastError(), "rename");
  path_.clear();
  return Ok();
}

// Windows has no sync of a whole volume short of administrator rights: each
// file is flushed on its own, several at a time, so that the waits for
// the disk overlap.
Status TempFile::FlushAll(std::span<TempFile> files) {
  constexpr size_t kFlushThreads = 8;
  std::vector<DWORD> errors(files.size(), 0);
  std::atomic<size_t> next{0};
  auto flush = [&] {
    for (size_t i; (i = next.fetch_add(1)) < files.size();)
      if (!::FlushFileBuffers(Handle(files[i].handle_))) errors[i] = ::GetLastError();
  };
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < std::min(kFlushThreads, files.size()); ++t) helpers.emplace_back(flush);
  flush();
  for (auto& h : helpers) h.join();
  for (size_t i = 0; i < files.size(); ++i) {
    if (errors[i] != 0) return Fail(files[i].path_, errors[i], "flush");
    files[i].flushed_ = true;
  }
  return Ok();
}

// Each file is flushed on its own: the group's size changes nothing but
// the handles held.
size_t TempFilesAtOnce() {
  return 256;
}

// MOVEFILE_WRITE_THROUGH has already made the rename durable.
Status SyncDirectory(const fs::path&) {
  return Ok();
}

// Deleting fails while the save that made the file still holds it open.
void RemoveAbandonedTemp(const fs::path& path) {
  ::DeleteFileW(path.c_str());
}

}  // namespace tb::save_platform
