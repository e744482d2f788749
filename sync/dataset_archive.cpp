#include "sync/dataset_archive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace tb::sync {

namespace {

// Fields of a ustar header: offset and length.
struct Field {
  size_t at, length;
};
constexpr Field kName{0, 100}, kMode{100, 8}, kOwner{108, 8}, kGroup{116, 8}, kSize{124, 12},
    kTime{136, 12}, kChecksum{148, 8}, kType{156, 1}, kMagic{257, 6}, kVersion{263, 2},
    kPrefix{345, 155};

// The largest size the 11 octal digits of a ustar size field hold.
constexpr uint64_t kMaxTarSize = (uint64_t{1} << 33) - 1;

Failure Bad(const std::string& why) {
  return Failure{Error::Malformed, "dataset archive: " + why};
}

void PutOctal(std::array<uint8_t, kTarBlock>& h, Field f, uint64_t value) {
  // length - 1 digits and a NUL.
  char text[16];
  std::snprintf(text, sizeof text, "%0*llo", int(f.length - 1),
                static_cast<unsigned long long>(value));
  std::memcpy(h.data() + f.at, text, f.length - 1);
  h[f.at + f.length - 1] = 0;
}

uint32_t ChecksumOf(std::span<const uint8_t> header) {
  uint32_t sum = 0;
  for (size_t i = 0; i < kTarBlock; ++i)
    sum += (i >= kChecksum.at && i < kChecksum.at + kChecksum.length) ? uint32_t(' ') : header[i];
  return sum;
}

// An octal field: digits, led by spaces and ended by NUL or spaces, as
// writers differ there; nothing for anything else.
std::optional<uint64_t> ReadOctal(std::span<const uint8_t> header, Field f) {
  size_t i = f.at, end = f.at + f.length;
  while (i < end && header[i] == ' ') ++i;
  uint64_t v = 0;
  size_t digits = 0;
  for (; i < end && header[i] >= '0' && header[i] <= '7'; ++i, ++digits) {
    if (v > (UINT64_MAX >> 3)) return std::nullopt;
    v = v << 3 | uint64_t(header[i] - '0');
  }
  if (digits == 0) return std::nullopt;
  for (; i < end; ++i)
    if (header[i] != 0 && header[i] != ' ') return std::nullopt;
  return v;
}

// A NUL-ended (or field-long) text field.
std::string_view ReadText(std::span<const uint8_t> header, Field f) {
  const char* p = reinterpret_cast<const char*>(header.data() + f.at);
  return std::string_view(p, strnlen(p, f.length));
}

bool AllZero(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// Relative, '/'-separated, without empty, "." or ".." parts, backslashes
// or control characters.
bool SafeRelativePath(std::string_view p) {
  if (p.empty() || p.front() == '/') return false;
  size_t start = 0;
  for (;;) {
    const size_t slash = p.find('/', start);
    const std::string_view part = p.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  for (char c : p)
    if (c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

}  // namespace

uint64_t TarEntryBytes(uint64_t size) {
  return kTarBlock + (size + kTarBlock - 1) / kTarBlock * kTarBlock;
}

uint64_t TarArchiveBytes(std::span<const ManifestFile> files) {
  uint64_t total = 2 * kTarBlock;
  for (const ManifestFile& f : files) total += TarEntryBytes(f.size);
  return total;
}

std::array<uint8_t, kTarBlock> TarHeader(std::string_view path, uint64_t size) {
  std::array<uint8_t, kTarBlock> h{};
  std::memcpy(h.data() + kName.at, path.data(), std::min(path.size(), kName.length));
  PutOctal(h, kMode, 0644);
  PutOctal(h, kOwner, 0);
  PutOctal(h, kGroup, 0);
  PutOctal(h, kSize, size);
  PutOctal(h, kTime, 0);
  h[kType.at] = '0';
  std::memcpy(h.data() + kMagic.at, "ustar", 6);  // with its NUL
  std::memcpy(h.data() + kVersion.at, "00", 2);
  // Six octal digits, a NUL and a space.
  char sum[8];
  std::snprintf(sum, sizeof sum, "%06o", ChecksumOf(h) & 0777777u);
  std::memcpy(h.data() + kChecksum.at, sum, 6);
  h[kChecksum.at + 6] = 0;
  h[kChecksum.at + 7] = ' ';
  return h;
}

Result<std::vector<ArchiveEntry>> ReadDatasetArchive(std::span<const uint8_t> archive,
                                                     const DatasetManifest& manifest) {
  if (archive.size() != manifest.archiveSize)
    return Bad("holds " + std::to_string(archive.size()) + " bytes, not " +
               std::to_string(manifest.archiveSize));
  std::unordered_map<std::string_view, size_t> wanted;
  for (size_t i = 0; i < manifest.files.size(); ++i) wanted.emplace(manifest.files[i].path, i);

  std::vector<ArchiveEntry> entries(manifest.files.size());
  std::vector<bool> found(manifest.files.size(), false);
  uint64_t at = 0;
  for (size_t n = 0; n < manifest.files.size(); ++n) {
    if (archive.size() - at < kTarBlock) return Bad("ends inside a header");
    const std::span<const uint8_t> h = archive.subspan(size_t(at), kTarBlock);
    const auto checksum = ReadOctal(h, kChecksum);
    if (!checksum || *checksum != ChecksumOf(h))
      return Bad("header at byte " + std::to_string(at) + " fails its checksum");
    if (ReadText(h, kMagic) != "ustar" || h[kVersion.at] != '0' || h[kVersion.at + 1] != '0')
      return Bad("header at byte " + std::to_string(at) + " is not ustar");
    if (h[kType.at] != '0' && h[kType.at] != 0)
      return Bad("entry at byte " + std::to_string(at) + " is not a regular file");
    const std::string_view name = ReadText(h, kName), prefix = ReadText(h, kPrefix);
    const std::string path =
        prefix.empty() ? std::string(name) : std::string(prefix) + "/" + std::string(name);
    if (!SafeRelativePath(path)) return Bad("unsafe path \"" + path + "\"");
    auto it = wanted.find(path);
    if (it == wanted.end()) return Bad("\"" + path + "\" is not in the manifest");
    if (found[it->second]) return Bad("\"" + path + "\" comes twice");
    found[it->second] = true;
    const ManifestFile& file = manifest.files[it->second];
    const auto size = ReadOctal(h, kSize);
    if (!size || *size > kMaxTarSize || *size != file.size)
      return Bad("\"" + path + "\" has another size than the manifest's");
    if (archive.size() - at < TarEntryBytes(*size)) return Bad("\"" + path + "\" is cut short");
    at += kTarBlock;
    entries[it->second] = ArchiveEntry{at, *size};
    const uint64_t padded = TarEntryBytes(*size) - kTarBlock;
    if (!AllZero(archive.subspan(size_t(at + *size), size_t(padded - *size))))
      return Bad("\"" + path + "\" is padded with other bytes than zeros");
    at += padded;
  }
  // Every file has been found (each once, as many as the manifest has).
  if (!AllZero(archive.subspan(size_t(at))) || archive.size() - at != 2 * kTarBlock)
    return Bad("does not end as an archive ends");

  for (size_t i = 0; i < manifest.files.size(); ++i) {
    auto digest = Sha256Of(archive.subspan(size_t(entries[i].offset), size_t(entries[i].size)));
    if (!digest) return digest.failure();
    if (digest.value() != manifest.files[i].sha256)
      return Failure{Error::Mismatch,
                     manifest.files[i].path + ": SHA-256 differs from the manifest's"};
  }
  auto whole = Sha256Of(archive);
  if (!whole) return whole.failure();
  if (whole.value() != manifest.archiveSha256)
    return Failure{Error::Mismatch, "the archive's SHA-256 differs from the manifest's"};
  return entries;
}

}  // namespace tb::sync
