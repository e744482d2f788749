// A build without a hash provider of the system's (WebAssembly: a page
// checks digests with the browser's own): every digest fails, so nothing
// is ever taken as checked.
#include "data/sha256.h"

namespace tb {

struct Sha256::State {};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

void Sha256::Update(std::span<const uint8_t>) {}

Result<Sha256Digest> Sha256::Finish() {
  return Failure{Error::BadValue, "SHA-256 is not available in this build"};
}

}  // namespace tb
