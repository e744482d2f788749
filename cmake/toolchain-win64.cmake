# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers, the
# POSIX-threads variant (std::thread, std::mutex). The libraries the
# programs link (wxWidgets MSW, libpng) come from scripts/windows-deps.sh;
# pass its prefix as TB_WIN64_PREFIX.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TB_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TB_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TB_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${TB_MINGW_HOST}-windres)

set(TB_WIN64_PREFIX "" CACHE PATH "Prefix of the Windows libraries (scripts/windows-deps.sh)")
set(CMAKE_FIND_ROOT_PATH /usr/${TB_MINGW_HOST} ${TB_WIN64_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(TB_WIN64_PREFIX)
  set(wxWidgets_CONFIG_EXECUTABLE ${TB_WIN64_PREFIX}/bin/wx-config CACHE FILEPATH "")
  set(wxWidgets_USE_STATIC ON CACHE BOOL "")
endif()
# libpng comes as a static library only; the zlib it needs is taken static
# too (MinGW-w64 also has an import library of zlib1.dll, found first).
set(ZLIB_USE_STATIC_LIBS ON CACHE BOOL "")

# GCC does not align the stack beyond 16 bytes on 64-bit Windows, so a
# spilled AVX register would fault on an aligned move: the assembler turns
# every aligned vector move into an unaligned one (same results).
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

# One self-contained .exe each: the GCC runtime, libstdc++ and winpthreads
# are linked in, so only Windows' own DLLs are imported.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
