#!/usr/bin/env bash
# The browser page's first visit on loopback (127.0.36.10): the 64 px demo
# dataset handed out by tilebreaker-server, fetched, checked and stored by
# the page, and the candidate ranking computed by the page's core in its
# workers, checked against the manifest and stored; then a second visit
# from storage. Chromium (and so every worker) is held to CORES cores with
# taskset, the server runs on the others.
#   bench/page_first_visit.sh [BUILD_DIR] [WEB_BUILD_DIR] [WORKERS] [CORES] [DEMO_DIR]
# WEB_BUILD_DIR is scripts/web-build.sh's output (its page/ is served);
# WORKERS defaults to 2 on CORES 0,1. DEMO_DIR is made with `tilebreaker-cli
# demo --size 64` when it holds no dataset and kept; default a scratch
# folder. Goal: dataset + ranking <= 60 s with 2 workers on 2 cores.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
web=${2:-build-web}
workers=${3:-2}
cores=${4:-0,1}
demo=${5:-}
address=127.0.36.10
[[ -d tests/web/node_modules/puppeteer-core ]] || { echo "npm ci in tests/web first" >&2; exit 2; }

work=$(mktemp -d /tmp/tb-page-visit.XXXXXX)
server=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 143" INT TERM
if [[ -z $demo ]]; then demo=$work/demo; fi
if [[ ! -f $demo/nearest.bin ]]; then
  "$build/bin/tilebreaker-cli" demo --dir "$demo" --size 64 >/dev/null
fi
# The page's files and an empty page in which the bench runs its steps.
cp -R "$web/page" "$work/page"
printf '<!doctype html>\n<meta charset="utf-8">\n<title>first visit</title>\n' >"$work/page/harness.html"
others=$(python3 -c "import os,sys; c=set(int(x) for x in sys.argv[1].split(',')); \
print(','.join(str(i) for i in sorted(os.sched_getaffinity(0)) if i not in c) or '0')" "$cores")
taskset -c "$others" "$build/bin/tilebreaker-server" --data "$work/server" --assets "$demo" \
  --listen $address --web "$work/page" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 600); do
  curl -sf -o /dev/null "http://$address:5000/dataset/manifest.json" && break
  sleep 0.1
done
echo "command: taskset -c $cores node bench/page_first_visit.mjs http://$address:5000 $workers" >&2
taskset -c "$cores" node bench/page_first_visit.mjs "http://$address:5000" "$workers"
