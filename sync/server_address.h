// Where the contest server is: $TILEBREAKER_SERVER when set, else the
// "server.txt" file of the working directory (one dotted-decimal IPv4
// address, white space around it ignored), else 127.0.0.1. Organisers ship
// "server.txt" beside the data, so volunteers set no environment variable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "data/result.h"

namespace tb::sync {

inline constexpr const char* kServerAddressFile = "server.txt";
// A longer "server.txt" is not an address file.
inline constexpr size_t kMaxServerAddressFileBytes = 1024;

// The address of the text: four decimal numbers 0..255 joined by dots, no
// leading zeros, white space (and a UTF-8 byte order mark, as some editors
// write one) around it ignored. Nothing for any other text.
std::optional<std::string> ParseServerAddressText(std::string_view text);

// The address from the three sources in order. Malformed: "server.txt"
// holds anything but an address (it is never passed over for the default);
// ReadFailed: it exists but cannot be read.
Result<std::string> LoadServerAddress(const std::filesystem::path& dir);

// The address a command that works on the dataset folder `dir` talks to:
// `given` (a --server option) when not empty, else LoadServerAddress(dir).
// The folder is the command's working folder, so its "server.txt" counts,
// never the one of the directory the command was started from.
Result<std::string> CommandServerAddress(const std::string& given,
                                         const std::filesystem::path& dir);

// Writes `address` into dir's "server.txt" when the folder has none, so
// that the window and `sync` in that folder talk to the server the folder
// came from. True when the file was written; false when one is there
// already, or when the address is no dotted-decimal IPv4 address (which
// the file cannot hold).
Result<bool> RememberServerAddress(const std::filesystem::path& dir, const std::string& address);

}  // namespace tb::sync
