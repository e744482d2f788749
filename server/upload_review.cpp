/*
 * Checks an uploaded table record by record, cheapest test first: field ranges, then the claim
 * against the current best, and only then a recomputation by the verifier. A record ends in one
 * counter or in the verified list, or is passed over when it improves nothing. Uuid text is
 * checked and upper-cased apart from that.
 */
#include "server/upload_review.h"

#include <cctype>

#include "data/contributor_uuid.h"
#include "server/score_verifier.h"

namespace tb::server {

std::optional<std::string> CanonicalUuid(std::string_view headerValue) {
  if (!IsCanonicalUuidText(headerValue)) return std::nullopt;
  std::string out(headerValue);
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

Review ReviewUpload(std::span<const uint8_t, kRecordTableBytes> body, const RecordTable& bests,
                    const ScoreVerifier& verifier, uint32_t maxForged) {
  Review review;
  for (uint32_t t = 0; t < kTileCount; ++t) {
    const TileRecord record = DecodeRecord(body.data() + size_t{t} * kRecordBytes);
    if (!record.fieldsInRange()) {
      ++review.outOfRange;
      continue;
    }
    // Equal or higher scores change nothing; they need no check.
    if (record.score >= bests[t].score) continue;
    // With maxForged at 2, scoring stops after the second mismatch; at 0 nothing is scored.
    // Unverifiable claims do not count towards this limit.
    if (review.forged >= maxForged) {
      ++review.unchecked;
      continue;
    }
    const std::optional<uint32_t> score = verifier.FullScore(t, record);
    if (!score) {
      ++review.unverifiable;
      continue;
    }
    if (*score != record.score) {
      ++review.forged;
      continue;
    }
    review.verified.push_back(BestChange{t, record});
  }
  return review;
}

}  // namespace tb::server
