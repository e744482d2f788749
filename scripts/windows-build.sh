#!/usr/bin/env bash
# Cross-builds the 64-bit Windows programs, their zip and their installer:
#   build-win64/bin/tilebreaker.exe, build-win64/bin/tilebreaker-cli.exe,
#   build-win64/tilebreaker-<version>-win64.zip,
#   build-win64/tilebreaker-setup-<version>.exe (packaging/windows/tilebreaker.nsi)
# The libraries come from scripts/windows-deps.sh (cached outside the tree).
# Fails when a program imports anything but Windows' own DLLs.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(bash scripts/windows-deps.sh | tail -n 1)
host=x86_64-w64-mingw32
out=build-win64

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-win64.cmake \
  -DTB_WIN64_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DTB_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
nice cmake --build "$out" -j "${TB_WIN64_JOBS:-2}" --target tilebreaker tilebreaker-cli number_tables

# Only Windows' own DLLs: everything else is linked in.
allowed='^(advapi32|comctl32|comdlg32|gdi32|kernel32|msvcrt|ole32|oleacc|oleaut32|shell32|shlwapi|user32|uxtheme|version|winspool\.drv|ws2_32|rpcrt4|uuid|winmm|imm32|gdiplus|msimg32|usp10|bcrypt|crypt32|dwmapi|api-ms-win-.*)(\.dll)?$'
for exe in "$out/bin/tilebreaker.exe" "$out/bin/tilebreaker-cli.exe"; do
  imports=$($host-objdump -p "$exe" | awk '/DLL Name:/ {print $3}')
  echo "$(basename "$exe") imports: $(echo $imports)"
  bad=$(echo "$imports" | tr 'A-Z' 'a-z' | grep -Ev "$allowed" || true)
  if [[ -n $bad ]]; then
    echo "error: $(basename "$exe") imports a DLL that is not part of Windows: $bad" >&2
    exit 1
  fi
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/CMakeCache.txt")
[[ -n $version ]] || version=0.0-$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
name=tilebreaker-$version-win64
stage=$out/zip/$name
rm -rf "$out/zip" "$out/$name.zip" "$out"/tilebreaker-setup-*.exe
mkdir -p "$stage/licences"
for exe in tilebreaker tilebreaker-cli; do
  $host-strip -o "$stage/$exe.exe" "$out/bin/$exe.exe"
done
# Notepad shows the text best as UTF-8 with a byte order mark and CR LF.
{ printf '\xEF\xBB\xBF'; sed 's/$/\r/' packaging/windows/README-ru.txt; } >"$stage/README.txt"
sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
cp "$prefix/licences/"* "$stage/licences/"
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$stage/licences/zlib-copyright.txt"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/licences/mingw-w64-runtime-copyright.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licences/gcc-runtime-copyright.txt"
cp /usr/share/doc/libstb-dev/copyright "$stage/licences/stb-copyright.txt"  # stb_image, in tilebreaker-cli
for f in "$stage/licences/"*; do sed -i 's/\r*$/\r/' "$f"; done
# The same inputs give the same zip.
find "$stage" -exec touch -d "@${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}" {} +
(cd "$out/zip" && zip -q -X -r "../$name.zip" "$name")
echo "$out/$name.zip: $(stat -c %s "$out/$name.zip") bytes"

# The installer of the same files. Windows wants the version as four numbers
# in the file's details; a version that is not made of numbers gives 0.0.0.0.
setup=$out/tilebreaker-setup-$version.exe
file_version=0.0.0.0
if [[ $version =~ ^[0-9]+(\.[0-9]+){0,3}$ ]]; then
  file_version=$version
  while [[ $file_version =~ ^[0-9]+(\.[0-9]+){0,2}$ ]]; do file_version+=.0; done
fi
# makensis reads relative paths from the script's folder: all are absolute.
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DFILE_VERSION="$file_version" \
  -DSTAGE="$PWD/$stage" -DLICENCE="$PWD/$stage/LICENSE.txt" -DOUTFILE="$PWD/$setup" \
  packaging/windows/tilebreaker.nsi
echo "$setup: $(stat -c %s "$setup") bytes"
