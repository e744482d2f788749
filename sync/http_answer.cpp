/*
 * Cuts a received answer into lines and reads the status code and body length from them. The
 * functions keep no state, and a returned line is a view into the caller's buffer, valid only
 * while that buffer is unchanged.
 */
#include "sync/http_answer.h"

#include <algorithm>
#include <string>

#include "sync/http_text.h"

namespace tb::sync {

LineScan TakeLine(std::string_view buffer, size_t from) {
  const size_t lf = buffer.find('\n', from);
  if (lf == std::string_view::npos) return {};
  // For "OK\r\n" from 0, lf is 3, the line is "OK" and next is 4. A LF at from itself has no CR
  // within this line, so the byte before from is not consulted.
  if (lf == from || buffer[lf - 1] != '\r') return {LineState::BareLineFeed, {}, 0};
  return {LineState::Complete, buffer.substr(from, lf - 1 - from), lf + 1};
}

int ParseStatusCode(std::string_view line) {
  if (line.find("HTTP/") == std::string_view::npos) return 0;
  // Skip the first word and the spaces after it.
  size_t p = line.find(' ');
  if (p == std::string_view::npos) return 0;
  while (p < line.size() && line[p] == ' ') ++p;
  // In "HTTP/1.0 200 OK" p is 9 and end 12; with no later space, min takes the line's end.
  const size_t end = std::min(line.find(' ', p), line.size());
  const auto word = line.substr(p, end - p);
  if (word.empty() || word.size() > 3 || word[0] == '+') return 0;
  const auto code = DecimalNumber(word);
  return code ? static_cast<int>(*code) : 0;
}

Result<std::optional<uint64_t>> ContentLengthOf(std::string_view headerLine) {
  const auto field = SplitHeaderLine(headerLine);
  if (!field || !SameName(TrimBlanks(field->name), "Content-Length"))
    return std::optional<uint64_t>{};
  const ContentLength length = ParseContentLength(field->value);
  if (length.kind != ContentLength::Kind::Bytes)
    return Failure{Error::Malformed, "bad Content-Length: " + std::string(headerLine)};
  return std::optional<uint64_t>{length.bytes};
}

}  // namespace tb::sync
