// The random jump to a badly explained tile, as a pure function.
#pragma once

#include <cstdint>

#include "data/record_table.h"

namespace tb::ui {

// Range of the random position drawn for the jump: 0..260.
inline constexpr unsigned kRandomWorstRange = 261;

// The tile at position k of the tiles with a non-zero score, ordered by
// decreasing score (unsigned), ties by increasing index; tile 0 when fewer
// than k + 1 tiles have a non-zero score.
uint32_t PickRandomWorst(const RecordTable& table, unsigned k);

}  // namespace tb::ui
