// The fetch's readers of what a server sends: the manifest and the
// archive. Whatever the bytes, a manifest that reads names only dataset
// files, each once, and writes back to the same manifest; an archive that
// reads against the small manifest below holds exactly its files, inside
// the input, with the bytes the manifest's digests name, and reads the
// same whether its bytes come at once or in pieces. The first input
// byte picks the reader: even, the archive (the rest of the input); odd,
// the manifest.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>

#include "data/sha256.h"
#include "imaging/image_assets.h"
#include "sync/dataset_archive.h"
#include "sync/dataset_manifest.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace tb;

// Three files, one of them empty, as a server would list them.
const sync::DatasetManifest& SmallManifest() {
  static const sync::DatasetManifest* m = [] {
    auto* out = new sync::DatasetManifest;
    out->side = 4;
    const std::pair<const char*, std::string> files[] = {
        {"original_tiles/000.png", "source tile bytes"},
        {"original_masks/corner_1.png", ""},
        {"unical/7.png", std::string(600, 'x')}};
    std::string archive;
    for (const auto& [path, bytes] : files) {
      out->files.push_back({path, bytes.size(), Sha256Of(bytes).value()});
      const auto header = sync::TarHeader(path, bytes.size());
      archive.append(reinterpret_cast<const char*>(header.data()), header.size());
      archive += bytes;
      archive.append(size_t(sync::TarEntryBytes(bytes.size()) - sync::kTarBlock - bytes.size()),
                     '\0');
    }
    archive.append(2 * sync::kTarBlock, '\0');
    out->archiveSize = archive.size();
    out->archiveSha256 = Sha256Of(archive).value();
    return out;
  }();
  return *m;
}

// The reader given the bytes in pieces of `piece` (the last one shorter).
Result<std::vector<sync::ArchiveEntry>> ReadInPieces(std::span<const uint8_t> bytes, size_t piece) {
  sync::DatasetArchiveReader reader(SmallManifest());
  for (size_t at = 0; at < bytes.size(); at += piece)
    if (auto s = reader.Take(bytes.subspan(at, std::min(piece, bytes.size() - at))); !s)
      return s.failure();
  return reader.Finish();
}

void CheckArchive(std::span<const uint8_t> bytes) {
  const sync::DatasetManifest& m = SmallManifest();
  FUZZ_CHECK(sync::TarArchiveBytes(m.files) == m.archiveSize);
  auto entries = sync::ReadDatasetArchive(bytes, m);
  // However the bytes come, the same answer.
  auto pieces = ReadInPieces(bytes, bytes.size() % 701 + 1);
  FUZZ_CHECK(pieces.ok() == entries.ok());
  if (!entries) {
    FUZZ_CHECK(pieces.error() == entries.error());
    return;
  }
  for (size_t i = 0; i < m.files.size(); ++i)
    FUZZ_CHECK(pieces.value()[i].offset == entries.value()[i].offset);
  FUZZ_CHECK(entries.value().size() == m.files.size());
  for (size_t i = 0; i < m.files.size(); ++i) {
    const sync::ArchiveEntry& e = entries.value()[i];
    FUZZ_CHECK(e.size == m.files[i].size);
    FUZZ_CHECK(e.offset >= sync::kTarBlock && e.offset + e.size <= bytes.size());
    FUZZ_CHECK(Sha256Of(bytes.subspan(size_t(e.offset), size_t(e.size))).value() ==
               m.files[i].sha256);
  }
  // Only the archive itself reads: its digest is the manifest's.
  FUZZ_CHECK(Sha256Of(bytes).value() == m.archiveSha256);
}

void CheckManifest(std::string_view text) {
  auto m = sync::ParseManifest(text);
  if (!m) return;
  static const std::vector<std::string> known = DatasetImagePaths();
  static const std::set<std::string> allowed(known.begin(), known.end());
  std::set<std::string> seen;
  for (const sync::ManifestFile& f : m.value().files) {
    FUZZ_CHECK(allowed.count(f.path) == 1);
    FUZZ_CHECK(seen.insert(f.path).second);
    FUZZ_CHECK(f.size <= sync::DatasetFileBytesBound(m.value().side));
  }
  FUZZ_CHECK(m.value().archiveSize == sync::TarArchiveBytes(m.value().files));
  FUZZ_CHECK(m.value().side >= 1 && m.value().side <= kMaxImageSide);
  // What reads writes back to a manifest that reads the same.
  auto again = sync::ParseManifest(sync::ManifestJson(m.value()));
  FUZZ_CHECK(again);
  FUZZ_CHECK(sync::ManifestJson(again.value()) == sync::ManifestJson(m.value()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  if (data[0] % 2 == 0)
    CheckArchive(rest);
  else
    CheckManifest(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
  return 0;
}
