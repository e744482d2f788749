#include "sync/http_answer.h"

#include <charconv>
#include <string>

namespace tb::sync {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A run of decimal digits and nothing else, that fits in 64 bits.
std::optional<uint64_t> ParseDecimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

LineScan TakeLine(std::string_view buffer, size_t from) {
  const size_t lf = buffer.find('\n', from);
  if (lf == std::string_view::npos) return {};
  if (lf == from || buffer[lf - 1] != '\r') return {LineState::BareLineFeed, {}, 0};
  return {LineState::Complete, buffer.substr(from, lf - 1 - from), lf + 1};
}

int ParseStatusCode(std::string_view line) {
  if (line.find("HTTP/") == std::string_view::npos) return 0;
  // Skip the first word and the spaces after it.
  size_t p = line.find(' ');
  if (p == std::string_view::npos) return 0;
  while (p < line.size() && line[p] == ' ') ++p;
  const size_t end = std::min(line.find(' ', p), line.size());
  const auto word = line.substr(p, end - p);
  if (word.empty() || word.size() > 3 || word[0] == '+') return 0;
  const auto code = ParseDecimal(word);
  return code ? static_cast<int>(*code) : 0;
}

Result<std::optional<uint64_t>> ContentLengthOf(std::string_view headerLine) {
  const size_t colon = headerLine.find(':');
  if (colon == std::string_view::npos) return std::optional<uint64_t>{};
  if (!EqualsNoCase(Trim(headerLine.substr(0, colon)), "Content-Length"))
    return std::optional<uint64_t>{};
  const auto value = ParseDecimal(Trim(headerLine.substr(colon + 1)));
  if (!value) return Failure{Error::Malformed, "bad Content-Length: " + std::string(headerLine)};
  return std::optional<uint64_t>{*value};
}

}  // namespace tb::sync
