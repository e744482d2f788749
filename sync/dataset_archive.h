// The dataset archive the server hands out: one plain POSIX ustar archive
// of the manifest's files, in the manifest's order, each a regular file
// under its dataset path, then the two zero blocks that end an archive.
// The server writes the headers (TarHeader); the fetch reads an archive as
// it receives it (DatasetArchiveReader), which is outside bytes: nothing in
// it is trusted beyond what the manifest already says.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/result.h"
#include "sync/dataset_manifest.h"

namespace tb::sync {

inline constexpr size_t kTarBlock = 512;

// Bytes one file takes in the archive: its header and its data padded to
// whole blocks.
uint64_t TarEntryBytes(uint64_t size);
// Bytes of a whole archive of these files.
uint64_t TarArchiveBytes(std::span<const ManifestFile> files);

// The header of a regular file `path` (at most 100 bytes) of `size` bytes:
// mode 0644, owner 0, time 0, so that the same files always give the same
// archive.
std::array<uint8_t, kTarBlock> TarHeader(std::string_view path, uint64_t size);

struct ArchiveEntry {
  uint64_t offset = 0;  // of the file's data in the archive
  uint64_t size = 0;
};

// Checks an archive as its bytes come, in order and in pieces of any size:
// memory stays bounded whatever the archive's size (one header block and
// the digests being made). The archive must hold exactly the manifest's
// files, each once, as regular files with the manifest's sizes, under
// paths that are relative and free of "..", in headers whose checksums
// hold, padded with zeros, and end as an archive ends, after exactly the
// manifest's archive size; each file's bytes and the whole archive's must
// have the manifest's SHA-256. A failure is found at the first byte that
// shows it: Malformed for the form, Mismatch for a digest. It is final: the
// bytes after it are not looked at. The manifest must outlive the reader.
class DatasetArchiveReader {
 public:
  explicit DatasetArchiveReader(const DatasetManifest& manifest);
  DatasetArchiveReader(const DatasetArchiveReader&) = delete;
  DatasetArchiveReader& operator=(const DatasetArchiveReader&) = delete;

  // The next bytes of the archive.
  Status Take(std::span<const uint8_t> bytes);
  // Forgets everything taken: the archive starts again at its first byte.
  void Restart();
  uint64_t taken() const { return taken_; }
  // Once the last byte has been taken: the place of every manifest file in
  // the archive, by manifest index.
  Result<std::vector<ArchiveEntry>> Finish();

 private:
  enum class Part { Header, Data, Padding, End, Failed };
  Status TakeHeader();
  Status EndFile();
  void NextEntry();
  Status Fail(Failure f);

  const DatasetManifest& manifest_;
  std::unique_ptr<Sha256> whole_, file_;  // the archive's digest, the current file's
  std::unordered_map<std::string_view, size_t> wanted_;
  std::vector<ArchiveEntry> entries_;
  std::vector<bool> found_;
  size_t filesFound_ = 0;
  Part part_ = Part::Header;
  std::array<uint8_t, kTarBlock> header_{};
  size_t headerFill_ = 0;
  size_t current_ = 0;     // manifest index of the file whose bytes come
  uint64_t partLeft_ = 0;  // bytes left of its data, its padding or the end
  uint64_t taken_ = 0;
  std::optional<Failure> failure_;
};

// The whole archive in memory at once, as DatasetArchiveReader checks it.
Result<std::vector<ArchiveEntry>> ReadDatasetArchive(std::span<const uint8_t> archive,
                                                     const DatasetManifest& manifest);

}  // namespace tb::sync
