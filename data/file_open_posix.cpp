/*
 * Opens the path through fopen, which returns null on failure.
 */
#include "data/file_open.h"

namespace tb {

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

}  // namespace tb
