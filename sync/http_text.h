// The small texts of HTTP that the server and its clients both read or
// write: decimal numbers, header lines and their names, and the values of
// Content-Length, Content-Range and Range. One reading of each, so that
// the two sides cannot come to disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tb::sync {

// Spaces and tabs at either end taken off.
std::string_view TrimBlanks(std::string_view s);

// Header names are compared without regard to case (ASCII letters).
bool SameName(std::string_view a, std::string_view b);

// A run of decimal digits that fits in 64 bits; nothing for anything else
// (an empty text, a sign, a blank, a number too large).
std::optional<uint64_t> DecimalNumber(std::string_view digits);

// "Name: value": the name as it stands before the colon and the value
// trimmed; nothing for a line without a colon.
struct HeaderField {
  std::string_view name, value;
};
std::optional<HeaderField> SplitHeaderLine(std::string_view line);

// A Content-Length value (blanks around it allowed).
struct ContentLength {
  enum class Kind { Bytes, TooLarge, Malformed };
  Kind kind = Kind::Malformed;  // TooLarge: digits beyond 64 bits
  uint64_t bytes = 0;
};
ContentLength ParseContentLength(std::string_view value);

// Content-Range: "bytes FIRST-LAST/TOTAL", and "bytes */TOTAL" for a range
// that lies beyond a body of TOTAL bytes.
std::string ContentRangeValue(uint64_t first, uint64_t count, uint64_t total);
std::string UnsatisfiedRangeValue(uint64_t total);
struct ContentRange {
  uint64_t first = 0, last = 0;
  std::optional<uint64_t> total;  // none for "*"
};
// Nothing unless the value is of the first form, with LAST not below FIRST.
std::optional<ContentRange> ParseContentRange(std::string_view value);

// Range: what a client sends to ask for a body from its byte `first` on.
std::string RangeFrom(uint64_t first);

// What a Range header (nothing: none sent) asks of a body of `size` bytes.
// One range of bytes ("bytes=N-", "N-M", "-N") is a part; another unit or
// several ranges ask for the whole body; a range that is malformed, empty
// or wholly beyond the end cannot be satisfied.
struct RangeAsked {
  enum class Kind { Whole, Part, Unsatisfiable };
  Kind kind = Kind::Whole;
  uint64_t first = 0, count = 0;  // Part: the bytes asked for
};
RangeAsked ReadRange(std::optional<std::string_view> header, uint64_t size);

}  // namespace tb::sync
