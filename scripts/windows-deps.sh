#!/usr/bin/env bash
# Builds the libraries the 64-bit Windows build links statically: libpng and
# the Windows (MSW) port of wxWidgets 3.2 (base + core only), both from
# Debian's own source packages, with the MinGW-w64 POSIX-threads compilers.
#
# The result is cached outside the source tree, one directory per key made of
# the source versions, the compiler version and the configure flags:
#   ${TB_WIN64_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tilebreaker-win64}/<key>
# A second run with the same key only prints the prefix. The source versions
# are the archive's candidates for the Linux libraries, so both builds use
# the same library code.
#
# Usage: scripts/windows-deps.sh   (prints the prefix on its last line)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh windows >&2

host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
jobs=${TB_WIN64_JOBS:-2}
# The machine is often shared: the long compiles run at a lower priority.
niceness=${TB_WIN64_NICE:-10}

src_version() {  # the archive's candidate of a binary package = its source version
  apt-cache policy "$1" | awk '/Candidate:/ {print $2}'
}
wx_version=$(src_version libwxbase3.2-1)
png_version=$(src_version libpng16-16)
compiler_version=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)

common_flags="-O2 -ffp-contract=off"
png_configure=(--host=$host --disable-shared --enable-static)
# Only what the programs use: base and core with the PNG handler. The sync
# client has its own sockets, so wx's network library is left out. The
# bitmap combo box is built on the owner-drawn one, so both go together
# (the library's configuration check refuses one without the other).
wx_configure=(
  --host=$host --with-msw --disable-shared --enable-unicode
  --with-libpng=sys --with-zlib=sys
  --without-libjpeg --without-libtiff --without-expat --without-regex
  --without-opengl --without-libnotify --without-libmspack --without-sdl
  --disable-sockets --disable-ipv6 --disable-protocol --disable-url --disable-fs_inet
  --disable-webrequest --disable-webview --disable-mediactrl --disable-xrc --disable-aui
  --disable-ribbon --disable-propgrid --disable-richtext --disable-stc --disable-html
  --disable-htmlhelp --disable-svg --disable-debugreport
  --disable-grid --disable-dataviewctrl --disable-calendar --disable-datepick
  --disable-timepick --disable-treelist --disable-animatectrl --disable-joystick
  --disable-sound --disable-wizarddlg --disable-splash --disable-taskbaricon
  --disable-notifmsg --disable-richtooltip --disable-addremovectrl
  --disable-bannerwindow --disable-commandlinkbutton
  --disable-odcombobox --disable-bmpcombobox --disable-hyperlink --disable-editablebox --disable-tipwindow
)

cache_root=${TB_WIN64_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tilebreaker-win64}
key() { printf '%s\n' "$@" | sha256sum | cut -c1-16; }
png_key=$(key "$png_version" "$compiler_version" "$common_flags" "${png_configure[*]}")
png_prefix=$cache_root/libpng-$png_key
prefix=$cache_root/wx-$(key "$wx_version" "$png_key" "$compiler_version" "$common_flags" "${wx_configure[*]}")
if [[ -f $prefix/.complete ]]; then
  echo "==> Windows libraries cached: $(tr '\n' ' ' <"$prefix/versions.txt")" >&2
  echo "$prefix"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tb-win64-deps.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Source packages from the configured Debian archive: the same sources with
# Types: deb-src, read into private list and cache directories so the
# machine's own apt state is left alone.
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/parts" "$work/dl"
sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$work/apt/parts/src.sources"
apt_opts=(-o "Dir::Etc::sourcelist=-" -o "Dir::Etc::sourceparts=$work/apt/parts"
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
  -o "APT::Sandbox::User=root")
apt-get "${apt_opts[@]}" -qq update

fetch_source() {  # source package, wanted version, directory to unpack into
  # The wanted version first; when the archive does not serve it (a mirror
  # without the security sources), the newest one it does serve.
  local v
  for v in "$2" $(apt-cache "${apt_opts[@]}" showsrc "$1" | awk '/^Version:/ {print $2}' | sort -rV); do
    if (cd "$work/dl" && apt-get "${apt_opts[@]}" -qq source --download-only "$1=$v" >/dev/null 2>&1); then
      [[ $v == "$2" ]] || echo "note: $1 $2 is not served; using $v" >&2
      (cd "$work" && dpkg-source --no-check -x dl/"$1"_*.dsc "$3" >/dev/null)
      fetched_version=$v
      return 0
    fi
  done
  echo "error: no source of $1 could be fetched" >&2
  return 1
}

export CC=$cc CXX=$cxx CFLAGS="$common_flags" CXXFLAGS="$common_flags"

if [[ ! -f $png_prefix/.complete ]]; then
  echo "==> libpng into $png_prefix" >&2
  rm -rf "$png_prefix"
  fetch_source libpng1.6 "$png_version" png
  (cd "$work/png" && nice -n "$niceness" ./configure --prefix="$png_prefix" "${png_configure[@]}" >"$work/png.log" 2>&1 &&
    nice -n "$niceness" make -j"$jobs" >>"$work/png.log" 2>&1 && make install >>"$work/png.log" 2>&1) ||
    { tail -40 "$work/png.log" >&2; exit 1; }
  mkdir -p "$png_prefix/licences"
  cp "$work/png/LICENSE" "$png_prefix/licences/libpng-LICENSE.txt"
  echo "libpng1.6 $fetched_version" >"$png_prefix/versions.txt"
  touch "$png_prefix/.complete"
fi

echo "==> wxWidgets (MSW, static, base + core) into $prefix: about a quarter of an hour on 2 cores" >&2
rm -rf "$prefix"
fetch_source wxwidgets3.2 "$wx_version" wx
mkdir -p "$work/wx/build-msw"
export CPPFLAGS="-I$png_prefix/include" LDFLAGS="-L$png_prefix/lib"
(cd "$work/wx/build-msw" && nice -n "$niceness" ../configure --prefix="$prefix" "${wx_configure[@]}" >"$work/wx.log" 2>&1 &&
  nice -n "$niceness" make -j"$jobs" >>"$work/wx.log" 2>&1 && make install >>"$work/wx.log" 2>&1) ||
  { tail -60 "$work/wx.log" >&2; exit 1; }

# One prefix for the programs' build: libpng beside the toolkit, and the
# licence texts of what is linked in, for the zip.
cp -a "$png_prefix/include/." "$prefix/include/"
cp -a "$png_prefix/lib/." "$prefix/lib/"
mkdir -p "$prefix/licences"
cp "$png_prefix/licences/"* "$prefix/licences/"
cp "$work/wx/docs/licence.txt" "$prefix/licences/wxWidgets-licence.txt"
{ cat "$png_prefix/versions.txt"; echo "wxwidgets3.2 $fetched_version"; } >"$prefix/versions.txt"
touch "$prefix/.complete"
echo "$prefix"
