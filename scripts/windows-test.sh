#!/usr/bin/env bash
# The Windows step of the tests: installs the cross toolchain and Wine,
# builds the Windows programs and their zip (scripts/windows-build.sh; the
# libraries are cached, see scripts/windows-deps.sh) and runs them under
# Wine and Xvfb against the Linux programs of LINUX_BUILD_DIR (default
# build): tests/windows/wine_tests.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
linux_build=${1:-build}
start=$SECONDS
bash scripts/install-deps.sh windows
bash scripts/windows-build.sh
echo "==> Windows build ready after $((SECONDS - start)) s"
cmake --build "$linux_build" -j "$(nproc)" --target tilebreaker tilebreaker-cli tilebreaker-server fixture_writer wm_close number_tables
xvfb-run -a -s "-screen 0 1920x1200x24" bash tests/windows/wine_tests.sh "$linux_build" build-win64
echo "==> Windows step: $((SECONDS - start)) s"
