// What the server checks in an upload before it may touch the table: the
// contributor's "Uuid", the body length, every record's fields, and the
// claimed score of each record that would beat its tile's current best.
// A record out of range or with a score that does not recompute is
// rejected and counted; the upload's other records still count. The review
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
  uint32_t rejected() const { return outOfRange + forged; }
};

// Reviews a body of exactly kRecordTableBytes against the bests.
Review ReviewUpload(std::span<const uint8_t, kRecordTableBytes> body, const RecordTable& bests,
                    const ScoreVerifier& verifier);

}  // namespace tb::server
