#include "data/contributor_uuid.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "data/random_source.h"

namespace tb {

std::string FormatContributorUuid(const ContributorUuid& u) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%08X-%08X-%08X-%08X", u.words[0], u.words[1], u.words[2],
                u.words[3]);
  return buf;
}

std::optional<ContributorUuid> ParseContributorUuid(std::string_view text) {
  // The C library's own scanner gives exactly its rules (white space, signs,
  // an optional 0x, the eight-character field width). It stops at a NUL
  // byte, where a hex conversion or a hyphen would fail all the same.
  std::string s(text);
  ContributorUuid u;
  unsigned w[4];
  if (std::sscanf(s.c_str(), "%08X-%08X-%08X-%08X", &w[0], &w[1], &w[2], &w[3]) != 4)
    return std::nullopt;
  for (int i = 0; i < 4; ++i) u.words[i] = w[i];
  return u;
}

bool IsCanonicalUuidText(std::string_view t) {
  if (t.size() != kUuidTextLength) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    bool hyphen = i == 8 || i == 17 || i == 26;
    if (hyphen ? t[i] != '-' : !std::isxdigit(static_cast<unsigned char>(t[i]))) return false;
  }
  return true;
}

Result<ContributorUuid> GenerateContributorUuid() {
  uint8_t bytes[16];
  if (!FillRandomBytes(bytes, sizeof bytes))
    return Failure{Error::RandomUnavailable, "no identity was created"};
  ContributorUuid u;
  for (int i = 0; i < 4; ++i)
    u.words[i] = uint32_t(bytes[4 * i]) | (uint32_t(bytes[4 * i + 1]) << 8) |
                 (uint32_t(bytes[4 * i + 2]) << 16) | (uint32_t(bytes[4 * i + 3]) << 24);
  return u;
}

}  // namespace tb
