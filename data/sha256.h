// SHA-256 of byte streams, computed by the system's own well-kept code:
// OpenSSL's libcrypto on Linux (data/sha256_openssl.cpp), the CNG
// primitives of Windows (data/sha256_win.cpp). Files of the dataset and
// the ranking are checked with it against the server's manifest.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "data/result.h"

namespace tb {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::span<const uint8_t> bytes);
  // The digest of everything given so far; the object is spent afterwards.
  // Fails only when the system's hash provider cannot be used.
  Result<Sha256Digest> Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Result<Sha256Digest> Sha256Of(std::span<const uint8_t> bytes);
inline Result<Sha256Digest> Sha256Of(std::string_view bytes) {
  return Sha256Of(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// 64 lower-case hexadecimal digits.
std::string HexDigest(const Sha256Digest& digest);
// The digest of 64 hexadecimal digits (either case); nothing for any other text.
std::optional<Sha256Digest> ParseHexDigest(std::string_view text);

}  // namespace tb
