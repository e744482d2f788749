// How the finished tiles of a search of many tiles change the window's
// records: a tile's result replaces its record only when it is strictly
// better than the record at the moment it is applied (the user may have
// edited the tile, a download may have merged it). No wx, so the model
// tests check it without a display.
#pragma once

#include <cstdint>
#include <vector>

#include "data/record_table.h"
#include "solver/solve_run.h"
#include "ui/batch_choice.h"

namespace tb::ui {

// Applies `outcomes` in order to `table` and counts them in `progress`
// (improved: records replaced; exact: tiles whose record is exact
// afterwards, replaced or not). An unreadable tile changes and counts
// nothing. The tiles whose records were replaced, in order.
std::vector<uint32_t> ApplyOutcomes(const std::vector<solver::TileOutcome>& outcomes,
                                    RecordTable& table, BatchProgress& progress);

}  // namespace tb::ui
