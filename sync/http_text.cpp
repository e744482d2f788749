/*
 * Reads and writes short HTTP header texts and keeps no state, so its functions can be called in
 * any order. The readers of numeric headers trim the value, cut it at its separators and hand the
 * digit runs to DecimalNumber, which takes a run whole or not at all. ReadRange also fits the
 * range to the body size, so a Part lies inside the body and holds at least one byte.
 */
#include "sync/http_text.h"

#include <algorithm>
#include <charconv>

namespace tb::sync {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// A number in a range: at most 19 digits, so that it always fits.
std::optional<uint64_t> RangeNumber(std::string_view digits) {
  return digits.size() > 19 ? std::nullopt : DecimalNumber(digits);
}

}  // namespace

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  // With both ends given, names of different length compare unequal instead of being read past the
  // shorter one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return Lower(x) == Lower(y); });
}

std::optional<uint64_t> DecimalNumber(std::string_view digits) {
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // from_chars stops at the first character that is no digit: "12a" yields 12 with end at the "a",
  // which the end test refuses. A value past 64 bits shows in ec.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  return v;
}

std::optional<HeaderField> SplitHeaderLine(std::string_view line) {
  // The first colon splits, so "Host: a:5000" keeps "a:5000" as its value. Both parts are views
  // into line, which must outlive them.
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return HeaderField{line.substr(0, colon), TrimBlanks(line.substr(colon + 1))};
}

ContentLength ParseContentLength(std::string_view value) {
  value = TrimBlanks(value);
  if (value.empty() ||
      !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  // Only digits are left here, so a failure can only mean a number beyond 64 bits.
  const auto bytes = DecimalNumber(value);
  if (!bytes) return {ContentLength::Kind::TooLarge, 0};
  return {ContentLength::Kind::Bytes, *bytes};
}

// count must be at least 1, as LAST is inclusive: first 100, count 50, total 1000 gives "bytes
// 100-149/1000".
std::string ContentRangeValue(uint64_t first, uint64_t count, uint64_t total) {
  return "bytes " + std::to_string(first) + "-" + std::to_string(first + count - 1) + "/" +
         std::to_string(total);
}

std::string UnsatisfiedRangeValue(uint64_t total) {
  return "bytes */" + std::to_string(total);
}

std::optional<ContentRange> ParseContentRange(std::string_view value) {
  value = TrimBlanks(value);
  if (!value.starts_with("bytes ")) return std::nullopt;
  value.remove_prefix(6);
  const size_t dash = value.find('-'), slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
    return std::nullopt;
  const auto first = DecimalNumber(value.substr(0, dash));
  // For "0-99/500" dash is 1 and slash is 4, so two characters from index 2 are taken: "99".
  const auto last = DecimalNumber(value.substr(dash + 1, slash - dash - 1));
  const std::string_view total = value.substr(slash + 1);
  if (!first || !last || *last < *first) return std::nullopt;
  ContentRange range{*first, *last, std::nullopt};
  if (total != "*") {
    range.total = DecimalNumber(total);
    if (!range.total) return std::nullopt;
  }
  return range;
}

std::string RangeFrom(uint64_t first) {
  return "bytes=" + std::to_string(first) + "-";
}

RangeAsked ReadRange(std::optional<std::string_view> header, uint64_t size) {
  using Kind = RangeAsked::Kind;
  if (!header) return {};
  std::string_view v = TrimBlanks(*header);
  if (!v.starts_with("bytes=") || v.find(',') != std::string_view::npos) return {};
  v.remove_prefix(6);
  const size_t dash = v.find('-');
  if (dash == std::string_view::npos) return {Kind::Unsatisfiable};
  const std::string_view a = v.substr(0, dash), b = v.substr(dash + 1);
  if (a.empty()) {  // the last b bytes
    const auto suffix = RangeNumber(b);
    if (!suffix || *suffix == 0 || size == 0) return {Kind::Unsatisfiable};
    // A suffix longer than the body means all of it: "-500" of 200 bytes gives first 0, count 200.
    const uint64_t count = std::min(*suffix, size);
    return {Kind::Part, size - count, count};
  }
  const auto first = RangeNumber(a);
  // For an empty body size - 1 wraps to the largest value, but then *first >= size holds for any
  // first and the range is refused below.
  const auto last = b.empty() ? std::optional<uint64_t>(size - 1) : RangeNumber(b);
  if (!first || !last || *last < *first || *first >= size) return {Kind::Unsatisfiable};
  // An end beyond the body is cut: "100-999" of 500 bytes gives 499 - 100 + 1 = 400 bytes.
  return {Kind::Part, *first, std::min(*last, size - 1) - *first + 1};
}

}  // namespace tb::sync
