/*
 * Loads and saves the working directory's files. A last tile that cannot be read becomes the
 * default, a missing record table an empty one and a missing identity a new one, while a nearest
 * table that fails to load is reported and left all zero. Saving goes through SaveFileAtomically.
 */
#include "data/local_files.h"

#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "data/file_open.h"
#include "data/path_text.h"
#include "data/safe_save.h"

namespace tb {

uint32_t ParseLastTile(std::string_view text) {
  // A decimal number as "%u" reads it (leading white space, an optional
  // sign, digits), but judged by its true value: a negative number or one
  // above the last tile, however large, opens the default tile.
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Empty text, a lone sign and "abc" all end here.
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return kDefaultTile;
  uint64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + uint64_t(text[i] - '0');
    // Checking after each digit keeps value at or below kLastTile * 10 + 9, so a long run of
    // digits cannot wrap round to a valid tile.
    if (value > kLastTile) return kDefaultTile;
  }
  // "-0" still gives tile 0, while "-5" gives the default.
  if (negative && value != 0) return kDefaultTile;
  return static_cast<uint32_t>(value);
}

uint32_t LoadLastTile(const fs::path& dir) {
  // The tool writes at most four digits; leave room for leading blanks.
  auto text = ReadWholeFile(dir / kLastFile, 4096);
  if (!text) return kDefaultTile;
  return ParseLastTile(text.value());
}

Status LoadNearestTable(const fs::path& dir, NearestTable& out) {
  fs::path path = dir / kNearestFile;
  FILE* f = OpenFile(path, "rb");
  if (!f) {
    // Saved first, because later calls may change errno before the message is built.
    int err = errno;
    out.Clear();
    return Failure{err == ENOENT ? Error::NotFound : Error::ReadFailed,
                   PathText(path) + " (" + std::strerror(err) + ")"};
  }
  // Whatever fails below leaves an all-zero table, never stale or
  // uninitialised entries.
  auto entries = out.entries();
  // Counts whole two-byte entries: a 5-byte file gives 2, reported below as 4 bytes. Bytes beyond
  // the table are not read.
  size_t got = std::fread(entries.data(), 2, entries.size(), f);
  // Must be asked before fclose, after which f is no longer valid.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    out.Clear();
    return Failure{Error::ReadFailed, PathText(path)};
  }
  if (got < entries.size()) {
    out.Clear();
    return Failure{Error::TooShort, PathText(path) + " holds " + std::to_string(got * 2) + " of " +
                                        std::to_string(kNearestTableBytes) + " bytes"};
  }
  if constexpr (std::endian::native == std::endian::big)
    for (auto& v : entries) v = uint16_t((v >> 8) | (v << 8));
  if (long long bad = FindBadNearestEntry(out); bad >= 0) {
    // Copied before Clear() wipes the entry the message quotes.
    uint16_t value = entries[size_t(bad)];
    out.Clear();
    return Failure{Error::BadValue, PathText(path) + ": entry " + std::to_string(bad) +
                                        " holds candidate " + std::to_string(value)};
  }
  return Ok();
}

Result<NearestTable> LoadNearestTable(const fs::path& dir) {
  // Filling can be skipped because the loader either reads every entry or clears the table.
  NearestTable t{NearestTable::Uninitialized{}};
  if (auto s = LoadNearestTable(dir, t); !s) return s.failure();
  return t;
}

Status LoadRecordTable(const fs::path& dir, RecordTable& out) {
  auto bytes = ReadWholeFile(dir / kRecordFile, kRecordTableBytes);
  if (!bytes) {
    FillEmpty(out);
    // A missing file is a normal start with no records; other read failures also empty the table
    // but are reported.
    if (bytes.error() == Error::NotFound) return Ok();
    return bytes.failure();
  }
  const std::string& b = bytes.value();
  DecodeRecordTable({reinterpret_cast<const uint8_t*>(b.data()), b.size()}, out);
  return Ok();
}

Result<LoadedUuid> LoadContributorUuid(const fs::path& dir) {
  fs::path path = dir / kUuidFile;
  auto text = ReadWholeFile(path, 1 << 20);
  if (text) {
    auto parsed = ParseContributorUuid(text.value());
    // Malformed text is an error, not a reason to write a new identity over the file.
    if (!parsed) return Failure{Error::Malformed, PathText(path)};
    return LoadedUuid{*parsed, false};
  }
  // Only a missing file leads on to a new identity; one that exists but cannot be read is left
  // alone.
  if (text.error() != Error::NotFound) return text.failure();

  auto uuid = GenerateContributorUuid();
  if (!uuid) return uuid.failure();
  std::string s = FormatContributorUuid(uuid.value());
  // Saved before it is returned, so a caller does not receive a new identity that failed to reach
  // the disk.
  if (auto st = SaveFileAtomically(path, {reinterpret_cast<const uint8_t*>(s.data()), s.size()});
      !st)
    return st.failure();
  // The flag tells the caller that the identity was created by this call.
  return LoadedUuid{uuid.value(), true};
}

Status SaveRecordTable(const fs::path& dir, const RecordTable& table) {
  return SaveFileAtomically(dir / kRecordFile, EncodeRecordTable(table));
}

Status SaveLastTile(const fs::path& dir, uint32_t tile) {
  std::string s = std::to_string(tile);
  return SaveFileAtomically(dir / kLastFile,
                            {reinterpret_cast<const uint8_t*>(s.data()), s.size()});
}

}  // namespace tb
