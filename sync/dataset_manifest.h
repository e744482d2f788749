// The contest server's list of its dataset, as GET /dataset/manifest.json
// answers it:
//   {"version":1,"side":S,
//    "files":[{"path":"original_tiles/000.png","size":N,"sha256":"…"},…],
//    "archive":{"path":"/dataset/dataset.tar","size":N,"sha256":"…"},
//    "nearestSha256":"…"}
// The server writes it, the fetch reads it. Reading is strict: every path
// must be one of the dataset's own image files (DatasetImagePaths), listed
// once, so nothing a manifest says can lead a client outside its folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/result.h"
#include "data/sha256.h"

namespace tb::sync {

inline constexpr const char* kManifestPath = "/dataset/manifest.json";
inline constexpr const char* kArchivePath = "/dataset/dataset.tar";
inline constexpr int kManifestVersion = 1;
// Bounds a reader holds a manifest to.
inline constexpr size_t kMaxManifestBytes = 8u << 20;
inline constexpr uint64_t kMaxDatasetFileBytes = 64u << 20;

// The most bytes an image file of the dataset can take when its picture is
// side x side: the picture stored without compression in PNG's widest
// pixel format (16-bit RGBA, 8 bytes a pixel, and a filter byte a row in
// each of interlacing's seven passes: at most 8·side² + 2·side + 8 bytes),
// doubled, which leaves room for deflate's stored blocks (5 bytes in
// 65,535) and for the picture cut into IDAT chunks as small as 16 bytes
// (12 bytes of framing each), plus 64 KiB for the signature, the header
// and the ancillary chunks (text, gamma, a colour profile); never above
// kMaxDatasetFileBytes. A manifest that gives a file more is refused, and
// with it any archive beyond what the dataset's 8980 files can make
// (about 1.2 GB for 64 x 64 tiles).
uint64_t DatasetFileBytesBound(int side);

struct ManifestFile {
  std::string path;  // relative to the dataset folder, '/' between parts
  uint64_t size = 0;
  Sha256Digest sha256{};
};

struct DatasetManifest {
  int side = 0;  // common side of the tiles and masks
  std::vector<ManifestFile> files;
  uint64_t archiveSize = 0;
  Sha256Digest archiveSha256{};
  Sha256Digest nearestSha256{};
};

std::string ManifestJson(const DatasetManifest& manifest);

// Malformed for anything but a manifest of this version whose paths are
// dataset image paths, each once, each of at most DatasetFileBytesBound
// bytes, whose archive is kArchivePath with the size its files make
// (TarArchiveBytes).
Result<DatasetManifest> ParseManifest(std::string_view text);

}  // namespace tb::sync
