#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Runs apt-get update once and installs only what is missing.
# `install-deps.sh windows` installs the cross toolchain, Debian source
# tools and Wine for the Windows build and its tests instead.
set -euo pipefail
if [[ ${1:-} == windows ]]; then
  packages=(
    cmake ninja-build libcli11-dev nlohmann-json3-dev
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev mingw-w64-tools
    dpkg-dev zip unzip nsis wine wine64 libwxgtk3.2-dev libpng-dev libstb-dev
    xvfb xauth xdotool x11-utils python3
  )
else
packages=(
  cmake ninja-build g++ pkg-config
  libwxgtk3.2-dev libgtest-dev libgmock-dev libbenchmark-dev googletest
  libsqlite3-dev sqlite3 libcli11-dev
  xvfb xauth xdotool x11-utils imagemagick
  clang-14 libclang-rt-14-dev
  nginx wrk python3-numpy time
  help2man dpkg-dev lintian desktop-file-utils appstream systemd man-db
  libpng-dev chromium libimagequant-dev libstb-dev
  libssl-dev nlohmann-json3-dev
  emscripten nodejs node-acorn
)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm comes with some builds of node and as Debian's own package with others.
if [[ ${1:-} != windows ]] && ! command -v npm >/dev/null; then missing+=(npm); fi
if ((${#missing[@]})); then
  echo "==> installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The browser tests' driver (tests/web/package-lock.json pins it; it uses
# the system's Chromium and downloads no browser), installed again only
# when the lock changed.
if [[ ${1:-} != windows ]]; then
  web_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/web"
  installed="$web_tests/node_modules/.package-lock.json"
  if [[ ! -f $installed || $web_tests/package-lock.json -nt $installed ]]; then
    echo "==> npm ci in tests/web"
    (cd "$web_tests" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts >/dev/null)
  fi
fi
