#!/usr/bin/env bash
# The browser page's weight as a browser downloads it: every file of the
# assembled page (scripts/web-build.sh's OUT/page) asked of tilebreaker-server
# on loopback (127.0.36.20) with Accept-Encoding: gzip, as the server
# answers it (gzip where deflate makes the file smaller), summed by kind.
#   bench/page_weight.sh [BUILD_DIR] [PAGE_DIR]
# Defaults: build, build-web/page. Goal: HTML + JS + WASM <= 1.5 MB.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
page=${2:-build-web/page}
address=127.0.36.20
[[ -f $page/index.html ]] || { echo "no page in $page: scripts/web-build.sh makes it" >&2; exit 2; }

work=$(mktemp -d /tmp/tb-page-weight.XXXXXX)
server=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 143" INT TERM
"$build/bin/tilebreaker-cli" demo --dir "$work/demo" --size 8 >/dev/null
"$build/bin/tilebreaker-server" --data "$work/server" --assets "$work/demo" --listen $address \
  --web "$page" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 300); do
  curl -sf -o /dev/null "http://$address:5000/app/" && break
  sleep 0.1
done

declare -A served raw
printf '%-24s %10s %10s %s\n' file bytes served encoding
for f in $(cd "$page" && ls); do
  size=$(stat -c %s "$page/$f")
  read -r got encoding < <(curl -sf -H 'Accept-Encoding: gzip' -o /dev/null \
    -w '%{size_download} %header{content-encoding}\n' "http://$address:5000/app/$f")
  kind=${f##*.}
  served[$kind]=$(( ${served[$kind]:-0} + got ))
  raw[$kind]=$(( ${raw[$kind]:-0} + size ))
  printf '%-24s %10d %10d %s\n' "$f" "$size" "$got" "${encoding:-identity}"
done
total=0
for kind in "${!served[@]}"; do
  printf '%-24s %10d %10d\n' "all .$kind" "${raw[$kind]}" "${served[$kind]}"
  [[ $kind == html || $kind == js || $kind == wasm ]] && total=$((total + served[$kind]))
done
printf "HTML + JS + WASM as served: %d bytes (%s MB; goal 1.5 MB)\n" "$total" \
  "$(awk -v n="$total" 'BEGIN { printf "%.3f", n / 1e6 }')"
