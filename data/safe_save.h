// Whole-file writes that never leave a half-written file behind: the bytes
// go to a temporary file beside the file they replace, which is flushed,
// synced and renamed over it, and the directory is synced. On any failure
// the old file stays as it was.
//
// The user's arrangement of the file is kept: a symbolic link is followed
// (its final target is replaced, the link stays), a replaced file keeps its
// permission bits (and owner and group where the process may set them), and
// a new file gets what a plain create gives (0666 less the umask). The
// temporary files are named ".<name>.tbsave-XXXXXX"; ones left by a save
// that was killed are removed by the next successful save of that file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "data/result.h"

namespace tb {

Status SaveFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// A file saved as SaveFileAtomically saves one, from bytes given a piece at
// a time, so that a large file need never be held whole: each piece goes
// to the temporary file as it comes, and Commit puts the file in place.
// Destroyed before a successful Commit (after a failure, or when the work
// that makes the bytes stops), it removes its temporary file and the old
// file stays as it was.
class AtomicFileWriter {
 public:
  // Creates the temporary file beside the file `path` names.
  static Result<AtomicFileWriter> Open(const std::filesystem::path& path);

  AtomicFileWriter(AtomicFileWriter&&) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&&) noexcept;
  ~AtomicFileWriter();

  Status Append(std::span<const uint8_t> bytes);
  // Flushes the file, renames it over the old one and syncs the folder.
  // The writer is spent afterwards, whatever the outcome.
  Status Commit();

 private:
  struct State;
  explicit AtomicFileWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// One file of SaveFilesAtomically.
struct FileToSave {
  std::filesystem::path path;
  std::span<const uint8_t> bytes;
};

// Saves many files, each as SaveFileAtomically saves one, for a fraction
// of the cost: the files are written in groups whose flush to disk is one
// call where the system allows, every folder is synced once, and the
// leftovers of killed saves are looked for once per folder. Each file is
// replaced whole or not at all; after a failure the files before it are
// saved, the one that failed and those after it are as they were.
Status SaveFilesAtomically(std::span<const FileToSave> files);

// The file a save of `path` replaces: `path` itself, or the final target of
// the chain of symbolic links it names (which need not exist yet).
Result<std::filesystem::path> ResolveSaveTarget(const std::filesystem::path& path);

// Whether `name` is a temporary file that a save of `target_name` makes.
bool IsSaveTempName(std::string_view name, std::string_view target_name);

// Whole file into memory; NotFound when it does not exist, ReadFailed for
// any other failure. Reads at most max_bytes (the rest is ignored).
Result<std::string> ReadWholeFile(const std::filesystem::path& path, size_t max_bytes);

}  // namespace tb
