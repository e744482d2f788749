// The dataset archive the server hands out: one plain POSIX ustar archive
// of the manifest's files, in the manifest's order, each a regular file
// under its dataset path, then the two zero blocks that end an archive.
// The server writes the headers (TarHeader); the fetch reads an archive it
// has received (ReadDatasetArchive), which is outside bytes: nothing in it
// is trusted beyond what the manifest already says.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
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

// The place of every manifest file in `archive`, by manifest index. Fails
// (Malformed) unless the archive holds exactly the manifest's files, each
// once, as regular files with the manifest's sizes, under paths that are
// relative and free of "..", in headers whose checksums hold, and ends as
// an archive ends; fails (Mismatch) when a file's bytes or the whole
// archive's do not have the manifest's SHA-256.
Result<std::vector<ArchiveEntry>> ReadDatasetArchive(std::span<const uint8_t> archive,
                                                     const DatasetManifest& manifest);

}  // namespace tb::sync
