#!/usr/bin/env bash
# Builds and runs every test: the WebAssembly build (the command line tool,
# the browser page's core, which the page's tests serve, and the tests of the
# kernels it has bodies of its own for), the optimised build (-O3
# -march=native) with the window and page tests, an unoptimised -O0 build
# whose score tests must give the same bits, the WebAssembly command line
# tool against the release build's bits and its kernels against their
# formulas, every test under ASan + UBSan in a Debug build that also has the
# toolkit's assertions on, and the fuzz targets for a bounded time; then the
# Windows build (cross-compiled) and its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

build() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

echo "==> WebAssembly build (emscripten; its system libraries are cached outside the tree"
echo "    after the first run): the command line tool and the browser page in build-web/page"
TB_WEB_JOBS=$jobs bash scripts/web-build.sh build-web

echo "==> release build (-O3 -march=native)"
build build -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG" -DTB_NATIVE=ON \
  -DTB_WEB_PAGE="$PWD/build-web/page"
echo "==> all tests (window tests under Xvfb; the page's tests serve build-web/page)"
xvfb-run -a -s "-screen 0 1920x1200x24" ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

echo "==> -O0 build: the scores must be the same bits (with the toolkit hidden: the core needs none)"
cmake -S . -B build-O0 -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0" \
  -DTB_BUILD_GUI=OFF -DTB_BUILD_BENCH=OFF -DwxWidgets_CONFIG_EXECUTABLE=/nonexistent >/dev/null
cmake --build build-O0 -j "$jobs" --target tb_core_tests
ctest --test-dir build-O0 --output-on-failure -j "$jobs" -L core --timeout 600

echo "==> the WebAssembly command line tool must give the release build's bits"
bash tests/web/same_bits.sh build build-web
echo "==> the WebAssembly build's own kernels against their formulas"
node --no-experimental-fetch build-web/bin/wasm_kernel_tests.js

echo "==> every test but the slow ones under AddressSanitizer + UndefinedBehaviorSanitizer, the"
echo "    window tests with the toolkit's assertions on (the release build compiles them out; the"
echo "    window tests' handler fails the running test on any assertion): one Debug build for both"
build build-check -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DTB_SANITIZE=ON -DTB_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s "-screen 0 1920x1200x24" ctest --test-dir build-check \
  --output-on-failure -j "$jobs" -LE slow --timeout 900

echo "==> fuzz targets (clang-14, libFuzzer + ASan + UBSan): seed corpora, then 15 s each"
bash tests/fuzz/run_fuzz.sh 15

echo "==> the Windows build and its tests under Wine, against the release tree in build/"
echo "    (the toolkit's Windows build is cached outside the tree after the first run)"
bash scripts/windows-test.sh build
