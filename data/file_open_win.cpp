/*
 * Widens the ASCII mode character by character to suit _wfopen and the native wide path.
 */
#include <string>

#include "data/file_open.h"

namespace tb {

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
  const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  return ::_wfopen(path.c_str(), wideMode.c_str());
}

}  // namespace tb
