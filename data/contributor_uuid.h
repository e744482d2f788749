// The contributor's identity: 128 random bits as four 32-bit words, with a
// 35-character text form of four upper-case hexadecimal groups.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/result.h"

namespace tb {

struct ContributorUuid {
  std::array<uint32_t, 4> words{};
  friend bool operator==(const ContributorUuid&, const ContributorUuid&) = default;
};

inline constexpr size_t kUuidTextLength = 35;

// "%08X-%08X-%08X-%08X" over the four words.
std::string FormatContributorUuid(const ContributorUuid& uuid);

// Parses a uuid.txt text the way the C library's formatted input reads
// "%08X-%08X-%08X-%08X": each group at most eight hex digits after optional
// white space, hyphens right after their group, anything after the fourth
// group ignored. Empty optional when fewer than four groups convert.
std::optional<ContributorUuid> ParseContributorUuid(std::string_view text);

// True for exactly 35 characters: four groups of eight hexadecimal digits
// (either case) joined by hyphens. What the server accepts as "Uuid".
bool IsCanonicalUuidText(std::string_view text);

// 16 bytes from the operating system's cryptographic random source, in
// memory order w0..w3, each word little-endian.
Result<ContributorUuid> GenerateContributorUuid();

}  // namespace tb
