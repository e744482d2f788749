// SHA-256 through OpenSSL's EVP interface (libcrypto).
#include <openssl/evp.h>

#include "data/sha256.h"

namespace tb {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  bool ok = false;
  // EVP_MD_CTX_free accepts null, so a context that was never allocated needs no test.
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  // A failed allocation or initialisation only leaves ok false; Update then does nothing and
  // Finish returns the Failure.
  state_->ok = state_->context && EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

void Sha256::Update(std::span<const uint8_t> bytes) {
  if (state_->ok && !bytes.empty())
    state_->ok = EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) == 1;
}

Result<Sha256Digest> Sha256::Finish() {
  Sha256Digest digest{};
  unsigned length = 0;
  if (!state_->ok || EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 ||
      length != digest.size())
    return Failure{Error::BadValue, "SHA-256 is not available (libcrypto)"};
  // A finalised context takes no more data: with ok cleared, a later Update is ignored and a
  // second Finish fails.
  state_->ok = false;
  return digest;
}

}  // namespace tb
