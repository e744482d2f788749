/*
 * Writes ustar headers and reads archives back, checking them against a manifest while the bytes
 * arrive. The reader is a state machine: Take cuts its input into pieces that fit the current
 * part, and a file goes through Header, Data and Padding, then on to the next Header, or to End
 * once all the manifest's files are found. TakeHeader, EndFile and NextEntry make these steps.
 * Finish comes after the last Take. A failure stays in failure_ and answers later calls until
 * Restart.
 */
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

// The value must fit in length - 1 octal digits, since just that many characters of the text are
// copied: 0644 in an 8-byte field becomes 0000644 and a NUL.
void PutOctal(std::array<uint8_t, kTarBlock>& h, Field f, uint64_t value) {
  // length - 1 digits and a NUL.
  char text[16];
  std::snprintf(text, sizeof text, "%0*llo", int(f.length - 1),
                static_cast<unsigned long long>(value));
  std::memcpy(h.data() + f.at, text, f.length - 1);
  h[f.at + f.length - 1] = 0;
}

// The checksum field counts as eight spaces whatever it holds, so the sum is the same before
// TarHeader fills the field and when TakeHeader tests a filled one.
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
    // Another shift would push set bits out of the top, so a value that needs more than 64 bits is
    // refused instead of wrapping.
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
    // Without a further slash the part runs to the end of the path. A trailing slash leaves an
    // empty last part, so "a/" is refused like "a//b".
    const std::string_view part = p.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // A colon is refused as well, since on Windows it can name a drive, as in "C:x".
  for (char c : p)
    if (c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

}  // namespace

// The data is rounded up to whole blocks: 1000 bytes take 512 + 1024 = 1536, and an empty file
// takes its header's 512 alone.
uint64_t TarEntryBytes(uint64_t size) {
  return kTarBlock + (size + kTarBlock - 1) / kTarBlock * kTarBlock;
}

uint64_t TarArchiveBytes(std::span<const ManifestFile> files) {
  uint64_t total = 2 * kTarBlock;
  for (const ManifestFile& f : files) total += TarEntryBytes(f.size);
  return total;
}

// Fields not written here, the prefix among them, stay zero from the initialisation. A path of
// exactly 100 bytes fills the name field without a NUL, which ReadText allows for.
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
  // Comes last because it sums the other fields. The sum is at most 512 * 255 = 130560, octal
  // 377000, so six digits hold it.
  std::snprintf(sum, sizeof sum, "%06o", ChecksumOf(h) & 0777777u);
  std::memcpy(h.data() + kChecksum.at, sum, 6);
  h[kChecksum.at + 6] = 0;
  h[kChecksum.at + 7] = ' ';
  return h;
}

DatasetArchiveReader::DatasetArchiveReader(const DatasetManifest& manifest) : manifest_(manifest) {
  wanted_.reserve(manifest.files.size());
  // The keys are views into the manifest's own paths, which must therefore not change or move
  // while the reader lives.
  for (size_t i = 0; i < manifest.files.size(); ++i) wanted_.emplace(manifest.files[i].path, i);
  Restart();
}

void DatasetArchiveReader::Restart() {
  // The old digest may be partly fed or finished, so a new one is made; entries_ is refilled below
  // because Finish moves it out.
  whole_ = std::make_unique<Sha256>();
  file_.reset();
  entries_.assign(manifest_.files.size(), ArchiveEntry{});
  found_.assign(manifest_.files.size(), false);
  filesFound_ = 0;
  // An archive of no files is its end alone.
  part_ = manifest_.files.empty() ? Part::End : Part::Header;
  partLeft_ = manifest_.files.empty() ? 2 * kTarBlock : 0;
  headerFill_ = 0;
  taken_ = 0;
  failure_.reset();
}

Status DatasetArchiveReader::Fail(Failure f) {
  part_ = Part::Failed;
  failure_ = std::move(f);
  return *failure_;
}

Status DatasetArchiveReader::Take(std::span<const uint8_t> bytes) {
  if (failure_) return *failure_;
  // taken_ does not exceed archiveSize, so the subtraction cannot wrap. A piece that would pass
  // the end is refused whole, before any of it is hashed or parsed.
  if (bytes.size() > manifest_.archiveSize - taken_)
    return Fail(
        Bad("longer than the manifest's " + std::to_string(manifest_.archiveSize) + " bytes"));
  whole_->Update(bytes);
  while (!bytes.empty()) {
    // What the current part takes of these bytes.
    const size_t n = part_ == Part::Header ? std::min(bytes.size(), kTarBlock - headerFill_)
                                           : size_t(std::min<uint64_t>(bytes.size(), partLeft_));
    const std::span<const uint8_t> piece = bytes.first(n);
    bytes = bytes.subspan(n);
    // Counted before the part is handled: when TakeHeader runs, taken_ already stands on the first
    // byte after the header.
    taken_ += n;
    switch (part_) {
      case Part::Header:
        std::memcpy(header_.data() + headerFill_, piece.data(), n);
        headerFill_ += n;
        if (headerFill_ == kTarBlock)
          if (auto s = TakeHeader(); !s) return s;
        break;
      case Part::Data:
        file_->Update(piece);
        partLeft_ -= n;
        if (partLeft_ == 0)
          if (auto s = EndFile(); !s) return s;
        break;
      case Part::Padding:
        if (!AllZero(piece))
          return Fail(Bad("\"" + manifest_.files[current_].path +
                          "\" is padded with other bytes than zeros"));
        partLeft_ -= n;
        if (partLeft_ == 0) NextEntry();
        break;
      case Part::End:
        // Nothing may follow the end (a manifest whose size is not its files').
        if (n == 0 || !AllZero(piece)) return Fail(Bad("does not end as an archive ends"));
        partLeft_ -= n;
        break;
      case Part::Failed:
        return *failure_;
    }
  }
  return Ok();
}

Status DatasetArchiveReader::TakeHeader() {
  const std::span<const uint8_t> h(header_);
  const uint64_t at = taken_ - kTarBlock;
  const auto checksum = ReadOctal(h, kChecksum);
  if (!checksum || *checksum != ChecksumOf(h))
    return Fail(Bad("header at byte " + std::to_string(at) + " fails its checksum"));
  if (ReadText(h, kMagic) != "ustar" || h[kVersion.at] != '0' || h[kVersion.at + 1] != '0')
    return Fail(Bad("header at byte " + std::to_string(at) + " is not ustar"));
  if (h[kType.at] != '0' && h[kType.at] != 0)
    return Fail(Bad("entry at byte " + std::to_string(at) + " is not a regular file"));
  const std::string_view name = ReadText(h, kName), prefix = ReadText(h, kPrefix);
  const std::string path =
      prefix.empty() ? std::string(name) : std::string(prefix) + "/" + std::string(name);
  if (!SafeRelativePath(path)) return Fail(Bad("unsafe path \"" + path + "\""));
  // Looked up by path, so the files may come in any order; found_ lets each come once.
  auto it = wanted_.find(path);
  if (it == wanted_.end()) return Fail(Bad("\"" + path + "\" is not in the manifest"));
  if (found_[it->second]) return Fail(Bad("\"" + path + "\" comes twice"));
  found_[it->second] = true;
  ++filesFound_;
  const ManifestFile& file = manifest_.files[it->second];
  const auto size = ReadOctal(h, kSize);
  if (!size || *size > kMaxTarSize || *size != file.size)
    return Fail(Bad("\"" + path + "\" has another size than the manifest's"));
  current_ = it->second;
  entries_[current_] = ArchiveEntry{taken_, *size};
  file_ = std::make_unique<Sha256>();
  part_ = Part::Data;
  partLeft_ = *size;
  // An empty file has no data bytes that would bring Take to EndFile, so it is closed at once and
  // its digest is that of no input.
  return partLeft_ == 0 ? EndFile() : Ok();
}

Status DatasetArchiveReader::EndFile() {
  const ManifestFile& file = manifest_.files[current_];
  auto digest = file_->Finish();
  file_.reset();
  if (!digest) return Fail(digest.failure());
  if (digest.value() != file.sha256)
    return Fail(Failure{Error::Mismatch, file.path + ": SHA-256 differs from the manifest's"});
  part_ = Part::Padding;
  // What remains of the last data block: for 1000 bytes, 1536 - 512 - 1000 = 24. It is 0 for an
  // empty file or a multiple of 512, and the next entry then starts without any padding.
  partLeft_ = TarEntryBytes(file.size) - kTarBlock - file.size;
  if (partLeft_ == 0) NextEntry();
  return Ok();
}

void DatasetArchiveReader::NextEntry() {
  // TakeHeader left the buffer full; unless the count is cleared, Take would find no room for the
  // next header.
  headerFill_ = 0;
  // Every file has been found (each once, as many as the manifest has).
  part_ = filesFound_ == manifest_.files.size() ? Part::End : Part::Header;
  partLeft_ = part_ == Part::End ? 2 * kTarBlock : 0;
}

Result<std::vector<ArchiveEntry>> DatasetArchiveReader::Finish() {
  if (failure_) return *failure_;
  if (part_ != Part::End || partLeft_ != 0 || taken_ != manifest_.archiveSize)
    return Fail(Bad("ends after " + std::to_string(taken_) + " of " +
                    std::to_string(manifest_.archiveSize) + " bytes"))
        .failure();
  auto whole = whole_->Finish();
  if (!whole) return Fail(whole.failure()).failure();
  if (whole.value() != manifest_.archiveSha256)
    return Fail(Failure{Error::Mismatch, "the archive's SHA-256 differs from the manifest's"})
        .failure();
  // From here on Take and Finish answer with this failure until Restart.
  Fail(Bad("read to its end already"));  // the digest is spent
  return std::move(entries_);
}

Result<std::vector<ArchiveEntry>> ReadDatasetArchive(std::span<const uint8_t> archive,
                                                     const DatasetManifest& manifest) {
  DatasetArchiveReader reader(manifest);
  if (auto s = reader.Take(archive); !s) return s.failure();
  return reader.Finish();
}

}  // namespace tb::sync
