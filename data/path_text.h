// Paths and text: the program keeps text, path names included, as UTF-8.
// A path built from text or shown as text goes through these two, so that
// on Windows (where paths are UTF-16) a folder named in any script works;
// on POSIX systems both keep the bytes as they are.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tb {

inline std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace tb
