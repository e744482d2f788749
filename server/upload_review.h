// What the server checks in an upload before it may touch the table: the
// contributor's "Uuid", the body length, every record's fields, and the
// claimed score of each record that would beat its tile's current best.
// A record out of range or with a score that does not recompute is
// rejected and counted; the upload's other records still count. A record
// the server cannot score in full (an image it uses is missing here) is
// unverifiable: neither stored nor held against the contributor. Past a
// number of forged claims the upload's remaining claims are rejected
// without being scored, which bounds the work one upload can demand. The review
// reads only a snapshot of the bests and never writes; the writer decides
// later whether each verified record still improves.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/record_table.h"
#include "server/contest_store.h"

namespace tb::server {

class ScoreVerifier;

// The canonical (upper-case) text of a "Uuid" value, or nullopt unless it
// is 35 characters of four groups of eight hexadecimal digits.
std::optional<std::string> CanonicalUuid(std::string_view headerValue);

struct Review {
  std::vector<BestChange> verified;  // claimed lower than the best, and true
  uint32_t outOfRange = 0;           // fields outside the tool's ranges
  uint32_t forged = 0;               // claimed score differs from the recomputation
  uint32_t unchecked = 0;            // claims left unscored after maxForged forged ones
  uint32_t unverifiable = 0;         // claims this server's dataset cannot score in full
  uint32_t rejected() const { return outOfRange + forged + unchecked; }
};

// Reviews a body of exactly kRecordTableBytes against the bests. Once
// `maxForged` claims have proved forged, the remaining claimed
// improvements are counted as unchecked and not scored.
Review ReviewUpload(std::span<const uint8_t, kRecordTableBytes> body, const RecordTable& bests,
                    const ScoreVerifier& verifier, uint32_t maxForged = UINT32_MAX);

}  // namespace tb::server
