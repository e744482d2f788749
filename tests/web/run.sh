#!/usr/bin/env bash
# The browser workbench's tests: starts three contest servers on loopback
# with a small demo dataset (127.0.34.20 serves the page, 127.0.34.21 takes
# the command line tool's uploads to compare with, 127.0.34.22 serves the
# page to the workbench's own tests), runs workbench_test.mjs and
# workbench_view_test.mjs in headless Chromium and stops everything.
#   tests/web/run.sh BUILD_DIR [PAGE_DIR]
# PAGE_DIR is the page as scripts/web-build.sh assembles it, web/ with the
# core module (default build-web/page in the checkout). Exits 77 (skipped)
# without it, Chromium, node or tests/web/node_modules (`npm ci` in
# tests/web, as scripts/install-deps.sh does).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: run.sh BUILD_DIR [PAGE_DIR]}" && pwd)
page=${2:-$repo/build-web/page}
chromium=/usr/bin/chromium
for need in "$chromium" "$here/node_modules/puppeteer-core/package.json" "$page/tilebreaker-core.wasm"; do
  [[ -e $need ]] || { echo "skipped: $need is missing (scripts/web-build.sh makes the page)"; exit 77; }
done
command -v node >/dev/null || { echo "skipped: node is missing"; exit 77; }
command -v sqlite3 >/dev/null || { echo "skipped: sqlite3 is missing"; exit 77; }

work=$(mktemp -d /tmp/tb-web-test.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

a=127.0.34.20 b=127.0.34.21 c=127.0.34.22
"$build/bin/tilebreaker-cli" demo --dir "$work/demo" --size 8 --threads 2 >/dev/null

start_server() {  # address, data folder, extra options
  local address=$1 data=$2
  shift 2
  mkdir -p "$data"
  "$build/bin/tilebreaker-server" --data "$data" --assets "$work/demo" --listen "$address" "$@" \
    >"$data.log" 2>&1 &
  pids+=($!)
}
start_server $a "$work/server-a" --web "$page"
start_server $b "$work/server-b"
start_server $c "$work/server-c" --web "$page"
status=0
export TB_SERVER_A=$a TB_SERVER_B=$b TB_SERVER_C=$c TB_SERVER_A_PID=${pids[0]} TB_SERVER_B_PID=${pids[1]} \
  TB_CLI="$build/bin/tilebreaker-cli" TB_DEMO="$work/demo" TB_WORK="$work"
# One file after the other: the first stops servers a and b at its end.
for file in workbench_test.mjs workbench_view_test.mjs; do
  node --test-reporter=spec "$here/$file" || status=$?
done
if ((status)); then
  for log in "$work"/server-*.log; do echo "== $log"; tail -n 20 "$log"; done
fi
exit $status
