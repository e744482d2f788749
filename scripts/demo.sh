#!/usr/bin/env bash
# From nothing to the running tool: installs the packages and builds.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "==> installing Debian packages (if missing)"
bash scripts/install-deps.sh
echo "==> building"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
echo "==> built: build/bin/"
