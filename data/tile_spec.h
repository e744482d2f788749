// Lists of tiles as people type them: comma-separated tile indices and
// inclusive ranges, e.g. "0-99,250,4000-4010".
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "data/result.h"

namespace tb {

// The tiles in ascending order, each once. Malformed for an empty item, a
// non-number or a range whose end is below its start; BadValue for a tile
// above 8700.
Result<std::vector<uint32_t>> ParseTileSpec(std::string_view text);

}  // namespace tb
