// The stored bests checked again at start against the dataset the server
// now holds. A best whose score no longer recomputes (the dataset changed,
// or it was taken while an image it uses was missing) gives way in the
// served table to the tile's best earlier record that still verifies, or
// to the empty record; the history keeps every record as it was. A best
// this dataset cannot score in full stays: it is not known to be wrong.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "data/record_table.h"
#include "data/result.h"

namespace tb::server {

class ContestStore;
class ScoreVerifier;

struct RecheckOutcome {
  uint32_t checked = 0;       // non-empty bests scored
  uint32_t replaced = 0;      // by an earlier record
  uint32_t emptied = 0;       // no earlier record verified
  uint32_t unverifiable = 0;  // kept, though this dataset cannot score them
};

// Rechecks `bests` (as loaded from the store), writes the replacements to
// the store in one transaction and applies them to `bests`. One log line
// per replaced tile.
Result<RecheckOutcome> RecheckBests(ContestStore& store, const ScoreVerifier& verifier,
                                    RecordTable& bests,
                                    const std::function<void(const std::string&)>& log);

}  // namespace tb::server
