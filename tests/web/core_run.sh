#!/usr/bin/env bash
# The page's core against the command line tool: makes two 16 px demo
# datasets (exact, and noisy tiles stored as palette images), serves each
# with the assembled page (scripts/web-build.sh's OUT/page) from a contest
# server on loopback (127.0.36.1 and 127.0.36.2), runs core_test.mjs in
# headless Chromium and stops everything.
#   tests/web/core_run.sh BUILD_DIR PAGE_DIR
# Exits 77 (skipped) without Chromium, node, tests/web/node_modules,
# ImageMagick or the built page.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: core_run.sh BUILD_DIR PAGE_DIR}" && pwd)
page=${2:?usage: core_run.sh BUILD_DIR PAGE_DIR}
for need in /usr/bin/chromium "$here/node_modules/puppeteer-core/package.json" \
  "$page/tilebreaker-core.wasm"; do
  [[ -e $need ]] || { echo "skipped: $need is missing (scripts/web-build.sh makes the page)"; exit 77; }
done
for tool in node convert; do
  command -v $tool >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
work=$(mktemp -d /tmp/tb-web-core.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 143" INT TERM

# The page's files and an empty page beside them, in which the test runs
# the page's modules itself.
cp -R "$page" "$work/page"
printf '<!doctype html>\n<meta charset="utf-8">\n<title>core test</title>\n' >"$work/page/harness.html"

exact=127.0.36.1 noisy=127.0.36.2
cli=$build/bin/tilebreaker-cli
"$cli" demo --dir "$work/exact" --size 16 --seed 21 --threads 2 >/dev/null
"$cli" demo --dir "$work/noisy" --size 16 --seed 22 --noise 4 --palette --threads 2 >/dev/null
for kind in exact noisy; do
  address=${!kind}
  mkdir -p "$work/server-$kind"
  "$build/bin/tilebreaker-server" --data "$work/server-$kind" --assets "$work/$kind" \
    --listen "$address" --web "$work/page" >"$work/server-$kind.log" 2>&1 &
  pids+=($!)
done
status=0
TB_CLI=$cli TB_WORK=$work TB_SERVER_EXACT=$exact TB_SERVER_NOISY=$noisy \
  TB_DEMO_EXACT=$work/exact TB_DEMO_NOISY=$work/noisy \
  node --test-reporter=spec "$here/core_test.mjs" || status=$?
if ((status)); then
  for log in "$work"/server-*.log; do echo "== $log"; tail -n 20 "$log"; done
fi
exit $status
