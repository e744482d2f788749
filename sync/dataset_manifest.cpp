/*
 * Writes the dataset's list as compact JSON and reads it back. The writer does not check what it
 * is given; the reader tests type and range before it keeps a value, and the first mismatch ends
 * it with a Malformed failure that names the cause. The side is read first because it sets the
 * size limit for the files, and the files before the archive because its size is computed from
 * them.
 */
#include "sync/dataset_manifest.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "imaging/image_assets.h"
#include "sync/dataset_archive.h"

namespace tb::sync {

namespace {

using Json = nlohmann::ordered_json;

Failure Bad(const std::string& why) {
  return Failure{Error::Malformed, "dataset manifest: " + why};
}

// Position of each dataset image path in DatasetImagePaths.
const std::unordered_map<std::string, size_t>& KnownPaths() {
  // Built once, on the first call; C++ makes the initialisation of a local static thread-safe. The
  // map is never deleted, so it stays usable while other statics are destroyed at exit.
  static const auto* known = [] {
    auto* m = new std::unordered_map<std::string, size_t>;
    const std::vector<std::string> paths = DatasetImagePaths();
    for (size_t i = 0; i < paths.size(); ++i) m->emplace(paths[i], i);
    return m;
  }();
  return *known;
}

std::optional<Sha256Digest> DigestField(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return ParseHexDigest(it->get_ref<const std::string&>());
}

std::optional<uint64_t> SizeField(const Json& object, const char* name, uint64_t most) {
  auto it = object.find(name);
  // Negative, fractional and quoted numbers are not unsigned integers to the parser, so 64.0 or
  // "64" counts as missing, and the read below cannot wrap a negative value round to a huge one.
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  const uint64_t v = it->get<uint64_t>();
  if (v > most) return std::nullopt;
  return v;
}

}  // namespace

uint64_t DatasetFileBytesBound(int side) {
  if (side < 1) return 0;
  const uint64_t s = uint64_t(side);
  const uint64_t picture = 8 * s * s + 2 * s + 8;
  // For side 64 the picture is 8·4096 + 128 + 8 = 32,904 bytes and the bound 65,808 + 65,536 =
  // 131,344. At side 2048, 16·side² alone reaches 64 MiB, so the cap applies.
  return std::min<uint64_t>(2 * picture + (64u << 10), kMaxDatasetFileBytes);
}

std::string ManifestJson(const DatasetManifest& m) {
  Json files = Json::array();
  for (const ManifestFile& f : m.files)
    files.push_back({{"path", f.path}, {"size", f.size}, {"sha256", HexDigest(f.sha256)}});
  const Json doc = {
      {"version", kManifestVersion},
      {"side", m.side},
      {"files", std::move(files)},
      {"archive",
       {{"path", kArchivePath}, {"size", m.archiveSize}, {"sha256", HexDigest(m.archiveSha256)}}},
      {"nearestSha256", HexDigest(m.nearestSha256)}};
  return doc.dump();
}

Result<DatasetManifest> ParseManifest(std::string_view text) {
  if (text.size() > kMaxManifestBytes) return Bad("longer than a manifest may be");
  // No exceptions: a document that does not parse is "discarded".
  const Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Bad("not a JSON object");
  auto version = doc.find("version");
  if (version == doc.end() || !version->is_number_unsigned() ||
      version->get<uint64_t>() != kManifestVersion)
    return Bad("not version 1");
  DatasetManifest m;
  const auto side = SizeField(doc, "side", uint64_t(kMaxImageSide));
  if (!side || *side == 0) return Bad("no side from 1 to 4096");
  m.side = int(*side);

  const uint64_t mostPerFile = DatasetFileBytesBound(m.side);
  auto files = doc.find("files");
  // A list longer than the known paths must repeat one or name a stranger, so it is refused before
  // the loop. An empty list passes.
  if (files == doc.end() || !files->is_array() || files->size() > KnownPaths().size())
    return Bad("no list of files");
  std::vector<bool> seen(KnownPaths().size(), false);
  for (const Json& f : *files) {
    if (!f.is_object()) return Bad("a file that is no object");
    auto path = f.find("path");
    if (path == f.end() || !path->is_string()) return Bad("a file without a path");
    const std::string& p = path->get_ref<const std::string&>();
    auto known = KnownPaths().find(p);
    if (known == KnownPaths().end()) return Bad("\"" + p + "\" is no file of a dataset");
    if (seen[known->second]) return Bad("\"" + p + "\" listed twice");
    seen[known->second] = true;
    const auto size = SizeField(f, "size", UINT64_MAX);
    const auto digest = DigestField(f, "sha256");
    if (!size || !digest) return Bad("\"" + p + "\" without a size or a SHA-256");
    // With each size bounded and each path used once, the total that TarArchiveBytes works from
    // stays far below the range of 64 bits.
    if (*size > mostPerFile)
      return Bad("\"" + p + "\" of " + std::to_string(*size) + " bytes, more than an image of " +
                 std::to_string(m.side) + " x " + std::to_string(m.side) + " pixels can take (" +
                 std::to_string(mostPerFile) + ")");
    m.files.push_back(ManifestFile{p, *size, *digest});
  }

  auto archive = doc.find("archive");
  if (archive == doc.end() || !archive->is_object()) return Bad("no archive");
  auto archivePath = archive->find("path");
  if (archivePath == archive->end() || !archivePath->is_string() ||
      archivePath->get_ref<const std::string&>() != kArchivePath)
    return Bad(std::string("the archive is not ") + kArchivePath);
  const auto archiveSize = SizeField(*archive, "size", UINT64_MAX);
  const auto archiveDigest = DigestField(*archive, "sha256");
  if (!archiveSize || !archiveDigest) return Bad("the archive without a size or a SHA-256");
  // The archive's size is not taken on its own word: it must equal what the listed files make, so
  // the limits on their count and size bound the archive too.
  if (*archiveSize != TarArchiveBytes(m.files))
    return Bad("the archive's size does not fit its files");
  m.archiveSize = *archiveSize;
  m.archiveSha256 = *archiveDigest;
  const auto nearest = DigestField(doc, "nearestSha256");
  if (!nearest) return Bad("no nearestSha256");
  m.nearestSha256 = *nearest;
  return m;
}

}  // namespace tb::sync
