// SHA-256 through the CNG primitives of Windows (bcrypt.dll).
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include "data/sha256.h"

namespace tb {

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;
  ~State() {
    if (hash) ::BCryptDestroyHash(hash);
    if (algorithm) ::BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

namespace {

bool Succeeded(NTSTATUS status) {
  return status >= 0;
}

}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // The provider keeps the hash object itself (no buffer of ours).
  state_->ok =
      Succeeded(
          ::BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
      Succeeded(::BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() = default;

void Sha256::Update(std::span<const uint8_t> bytes) {
  // BCryptHashData takes at most 4 GiB less one per call.
  constexpr size_t kMostPerCall = 1u << 30;
  while (state_->ok && !bytes.empty()) {
    const size_t n = std::min(bytes.size(), kMostPerCall);
    state_->ok =
        Succeeded(::BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data()), ULONG(n), 0));
    bytes = bytes.subspan(n);
  }
}

Result<Sha256Digest> Sha256::Finish() {
  Sha256Digest digest{};
  if (!state_->ok ||
      !Succeeded(::BCryptFinishHash(state_->hash, digest.data(), ULONG(digest.size()), 0)))
    return Failure{Error::BadValue, "SHA-256 is not available (CNG)"};
  state_->ok = false;
  return digest;
}

}  // namespace tb
