/*
 * Fetches the system's wording as UTF-16, converts it to UTF-8 and appends the source and code,
 * which are given even when no wording is found.
 */
#include "data/windows_error_text.h"

#include <windows.h>

#include <algorithm>

namespace tb {

std::string WindowsErrorText(unsigned long code, const char* source) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the call stores the address of a buffer it allocates, hence the cast;
  // LocalFree below releases it.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n > 0 && text) {
    // This first call only measures; as n is passed, no terminator is counted.
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<size_t>(std::max(bytes, 0)));
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), bytes, nullptr,
                          nullptr);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
      out.pop_back();
  }
  if (text) ::LocalFree(text);
  return out + " (" + source + " error " + std::to_string(code) + ")";
}

}  // namespace tb
