/*
 * Finds the server address for a folder, and can store one there for later runs. LoadServerAddress
 * takes the environment variable first, then the folder's file, then the default, and the default
 * applies only when the file is not found. Text from the file has to pass ParseServerAddressText,
 * while the variable and a given option are returned as they stand, so these may also be host
 * names. RememberServerAddress uses the same parser before writing, so what it stores can be
 * loaded again.
 */
#include "sync/server_address.h"

#include <cstdlib>

#include "data/path_text.h"
#include "data/safe_save.h"
#include "sync/sync_client.h"

namespace tb::sync {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
  // The mark is taken off before the white space, so it counts only at the very start of the text.
  if (s.substr(0, kUtf8Bom.size()) == kUtf8Bom) s.remove_prefix(kUtf8Bom.size());
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// "0".."255" without leading zeros.
bool IsOctet(std::string_view part) {
  // Three digits at most also keep value at 999 or below, so the sum cannot overflow.
  if (part.empty() || part.size() > 3) return false;
  if (part.size() > 1 && part.front() == '0') return false;
  unsigned value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 255;
}

// The text as it may be shown in a message: printable ASCII only, short.
std::string Shown(std::string_view text) {
  std::string out;
  // Works byte by byte, so one non-ASCII character in UTF-8 becomes several question marks.
  for (char c : text.substr(0, 40)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  if (text.size() > 40) out += "...";
  return out;
}

}  // namespace

std::optional<std::string> ParseServerAddressText(std::string_view text) {
  const std::string_view address = Trim(text);
  std::string_view rest = address;
  for (int i = 0; i < 4; ++i) {
    const size_t dot = rest.find('.');
    const bool last = i == 3;
    // Parts 0 to 2 must be followed by a dot and part 3 must not: "1.2.3" fails at i = 2,
    // "1.2.3.4.5" at i = 3.
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    if (!IsOctet(rest.substr(0, dot))) return std::nullopt;
    rest = last ? std::string_view{} : rest.substr(dot + 1);
  }
  return std::string(address);
}

Result<std::string> LoadServerAddress(const std::filesystem::path& dir) {
  if (const char* env = std::getenv(kServerAddressVariable); env && *env) return std::string(env);
  const std::filesystem::path file = dir / kServerAddressFile;
  // The limit passed is one byte above the allowed size, so that a file that is too long can be
  // told from one that just fits.
  auto text = ReadWholeFile(file, kMaxServerAddressFileBytes + 1);
  if (!text) {
    if (text.error() == Error::NotFound) return std::string(kDefaultServerAddress);
    return text.failure();
  }
  if (text.value().size() > kMaxServerAddressFileBytes)
    return Failure{Error::Malformed, PathText(file) + ": longer than an address"};
  if (auto address = ParseServerAddressText(text.value())) return *address;
  return Failure{Error::Malformed, PathText(file) + ": \"" + Shown(Trim(text.value())) +
                                       "\" is not a dotted-decimal IPv4 address"};
}

Result<std::string> CommandServerAddress(const std::string& given,
                                         const std::filesystem::path& dir) {
  if (!given.empty()) return given;
  return LoadServerAddress(dir);
}

Result<bool> RememberServerAddress(const std::filesystem::path& dir, const std::string& address) {
  const auto plain = ParseServerAddressText(address);
  // The parser trims, so comparing with its result refuses an address with white space around it.
  if (!plain || *plain != address) return false;
  const std::filesystem::path file = dir / kServerAddressFile;
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as a file
  // that is there and is left alone.
  if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return false;
  const std::string text = address + "\n";
  if (auto s = SaveFileAtomically(
          file, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
      !s)
    return s.failure();
  return true;
}

}  // namespace tb::sync
