#!/usr/bin/env bash
# The browser workbench's figures in headless Chromium against a contest
# server on 127.0.34.30 that serves DATASET and the page:
#   - the first visit (dataset downloaded, checked and stored, the ranking
#     made in the page), with Chromium on two cores and the page told it
#     has two;
#   - the second visit: from the navigation to the first tile drawn;
#   - a tile step: from the key to the next frame after the repaint, over
#     STEPS steps (p50, p99, max);
#   - the one-tile search in the page's worker beside the native
#     `tilebreaker-cli solve --threads 1` (on the same two cores) on the
#     same tiles and effort, in turn, from empty records (seconds per tile
#     and their ratio).
#
#   bash bench/web_workbench.sh DATASET [PAGE_DIR] [STEPS=300] [TILES=0-399] [ROUNDS=3]
#
# DATASET is made by `tilebreaker-cli demo --dir DATASET --size 64`;
# PAGE_DIR by scripts/web-build.sh (default build-web/page). Needs
# /usr/bin/chromium, taskset and tests/web/node_modules (npm ci there).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
data=$(realpath "${1:?usage: web_workbench.sh DATASET [PAGE_DIR] [STEPS] [TILES] [ROUNDS]}")
page=$(realpath "${2:-$repo/build-web/page}")
build=$(realpath "${BUILD_DIR:-$repo/build}")
address=127.0.34.30
tmp=$(mktemp -d /tmp/tb-web-bench.XXXXXX)
server=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

"$build/bin/tilebreaker-server" --data "$tmp/server" --assets "$data" --listen $address --web "$page" \
  >"$tmp/server.log" 2>&1 &
server=$!
TB_BENCH_SERVER=$address TB_BENCH_DATASET="$data" TB_CLI="$build/bin/tilebreaker-cli" TB_WORK="$tmp" \
  TB_STEPS=${3:-300} TB_TILES=${4:-0-399} TB_ROUNDS=${5:-3} \
  node "$repo/bench/web_workbench.mjs"
