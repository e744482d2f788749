// The server's dataset for the fuzz targets: the small test fixture
// (targets for tiles 0..kFuzzLastTarget), written once per process, and
// the score verifier loaded from it.
#pragma once

#include <cstdint>
#include <memory>

#include "data/record_table.h"
#include "server/score_verifier.h"

namespace tb::fuzzing {

inline constexpr uint32_t kFuzzLastTarget = 40;

std::shared_ptr<const server::ScoreVerifier> FuzzVerifier();

// A table of empty records in which some tiles with targets hold true,
// verified scores (so uploads can both beat and lose to them).
RecordTable SeededBests(const server::ScoreVerifier& verifier);

}  // namespace tb::fuzzing
