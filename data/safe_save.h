// Whole-file writes that never leave a half-written file behind: the bytes
// go to a temporary file in the same directory, which is flushed, synced and
// renamed over the target. On any failure the old file stays as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "data/result.h"

namespace tb {

Status SaveFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Whole file into memory; NotFound when it does not exist, ReadFailed for
// any other failure. Reads at most max_bytes (the rest is ignored).
Result<std::string> ReadWholeFile(const std::filesystem::path& path, size_t max_bytes);

}  // namespace tb
