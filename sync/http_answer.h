// Reading a server's answer: lines, the status code and the one header the
// client uses. Every line of an answer ends with CR LF; an answer that
// breaks lines with a bare LF is refused as malformed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "data/result.h"

namespace tb::sync {

enum class LineState {
  Complete,      // `line` holds the line without its CR LF; `next` follows it
  NeedMore,      // no line end yet
  BareLineFeed,  // a LF without CR before it: malformed answer
};

struct LineScan {
  LineState state = LineState::NeedMore;
  std::string_view line;
  size_t next = 0;
};

// The line of `buffer` that starts at `from`.
LineScan TakeLine(std::string_view buffer, size_t from);

// The status code of a status line: 0 when the line has no "HTTP/" in it;
// otherwise the second space-separated word as a number, 0 when it is no
// number.
int ParseStatusCode(std::string_view line);

// The value of a "Content-Length" header line (name in any case); nullopt
// for any other header. Fails (Malformed) when the value is not a decimal
// number.
Result<std::optional<uint64_t>> ContentLengthOf(std::string_view headerLine);

}  // namespace tb::sync
