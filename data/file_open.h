// Opens a file by its path with the C library's stdio, on the system's own
// path type: file_open_posix.cpp (fopen) and file_open_win.cpp (_wfopen, so
// that names outside the ANSI code page open).
#pragma once

#include <cstdio>
#include <filesystem>

namespace tb {

// As std::fopen; `mode` is plain ASCII ("rb", "wb").
std::FILE* OpenFile(const std::filesystem::path& path, const char* mode);

}  // namespace tb
