#!/usr/bin/env bash
# Builds the core for WebAssembly with Debian's emscripten, offline:
#   OUT_DIR/bin/tilebreaker-cli.js + tilebreaker-cli.wasm
# the command line tool without its network commands, run by Node with the
# machine's real files (NODERAWFS):
#   node --no-experimental-fetch OUT_DIR/bin/tilebreaker-cli.js solve ...
# (emscripten 3.1.6's loader would fetch() its .wasm file by path otherwise);
#   OUT_DIR/bin/tilebreaker-core.js + tilebreaker-core.wasm
# the browser page's core (wasm/), which its workers load;
#   OUT_DIR/page/
# the page as served: the files of web/ and the page's core, for
#   tilebreaker-server --web OUT_DIR/page
# and the tests of the kernels it has bodies of its own for (tests/wasm):
#   node --no-experimental-fetch OUT_DIR/bin/wasm_kernel_tests.js
# TB_WEB_TARGETS names the targets to build (default all three; the demo
# builds only tilebreaker-core).
#
# emscripten builds its system libraries (libc, libc++, ...) from the package
# on first use, about 7 minutes of CPU. They are cached outside the source
# tree, one directory per key made of the package's version and the flags
# that choose a library variant:
#   ${TB_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tilebreaker-emscripten}/<key>
# with the private emscripten configuration that points there (the
# package's own one freezes its read-only cache). No ports, no downloads.
#
# Usage: scripts/web-build.sh [OUT_DIR]   (default build-web; prints OUT_DIR last)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-web}

# The flags of the system libraries' variant: C++ exceptions as WebAssembly
# exceptions (the command line's parser throws); no threads.
variant="-fwasm-exceptions"
em_version=$(dpkg-query -W -f='${Version}' emscripten)
cache_root=${TB_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tilebreaker-emscripten}
cache=$cache_root/$(printf '%s\n' "$em_version" "$variant" | sha256sum | cut -c1-16)
mkdir -p "$cache"
config=$cache/emscripten-config
if [[ ! -f $config ]]; then
  sed -e 's/^FROZEN_CACHE *=.*/FROZEN_CACHE = False/' /usr/share/emscripten/.emscripten >"$config.tmp"
  printf "\nCACHE = '%s'\n" "$cache/sysroot-cache" >>"$config.tmp"
  mv "$config.tmp" "$config"
fi
export EM_CONFIG=$config
# The Node modules emscripten's tools load (node-acorn) are Debian's; the
# machine's node may be another build that does not look there.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
if [[ ! -f $cache/sysroot-cache/sysroot/lib/wasm32-emscripten/libc.a ]]; then
  echo "==> emscripten's system libraries are built on first use into $cache (several minutes)" >&2
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
emcmake cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG" -DTB_BUILD_GUI=OFF -DTB_BUILD_BENCH=OFF \
  "${launcher[@]}" >/dev/null
read -r -a targets <<<"${TB_WEB_TARGETS:-tilebreaker-cli tilebreaker-core wasm_kernel_tests}"
nice cmake --build "$out" -j "${TB_WEB_JOBS:-2}" --target "${targets[@]}"

# The served folder is made afresh, so that no file left from an earlier
# build is served.
rm -rf "$out/page.tmp"
mkdir -p "$out/page.tmp"
cp -pR web/. "$out/page.tmp/"
cp -p "$out/bin/tilebreaker-core.js" "$out/bin/tilebreaker-core.wasm" "$out/page.tmp/"
rm -rf "$out/page"
mv "$out/page.tmp" "$out/page"
echo "$out"
