/*
 * One-shot hashing on top of the incremental Sha256 class, and the conversion of a digest to
 * hexadecimal text and back.
 */
#include "data/sha256.h"

namespace tb {

Result<Sha256Digest> Sha256Of(std::span<const uint8_t> bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return hash.Finish();
}

std::string HexDigest(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (uint8_t b : digest) {
    // High half first: 0xAF gives kDigits[10], 'a', then kDigits[15], 'f'.
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::optional<Sha256Digest> ParseHexDigest(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Sha256Digest d{};
  for (size_t i = 0; i < 32; ++i) {
    const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    // -1 marks a character that is no hexadecimal digit; it must not reach the shift below.
    if (hi < 0 || lo < 0) return std::nullopt;
    d[i] = uint8_t(hi << 4 | lo);
  }
  return d;
}

}  // namespace tb
