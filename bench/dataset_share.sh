#!/usr/bin/env bash
# The server handing out its dataset and the fetch taking it, on loopback
# only (127.0.23.50), on a full-size demo dataset (64 x 64 tiles).
#   bench/dataset_share.sh [BUILD_DIR] [DEMO_DIR] [SECONDS]
# DEMO_DIR is made with `tilebreaker-cli demo` when it holds no dataset
# (about a minute) and kept; default a scratch folder removed at the end.
# Measures, side by side in one run:
#   1. the archive's transfer: `tilebreaker-cli fetch` into a fresh folder
#      against curl fetching the same archive to a file, in turns (3
#      rounds): curl's time_total against the fetch's own transfer figure,
#      each from the connection to the archive's last byte in its file; the
#      fetch's figures also give its checking, placing and ranking times,
#      and fetch_s is its whole run. Goal: transfer >= 0.8x curl's speed
#      ("speed" = curl's time / the fetch's), checking + ranking <= 10 s.
#   2. a download cut at half the archive, then the fetch run again: the
#      share of the archive the second run transfers. Goal: <= 0.55.
#   3. GET / latency from a fresh client (reliability_hostile_client) with
#      no other load and while 20 clients fetch the archive over and over,
#      and the server's resident memory meanwhile (sampled from /proc).
#      Goal: p99 < 50 ms, memory < 2x idle + 64 MB.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
demo=${2:-}
seconds=${3:-10}
address=127.0.23.50
url="http://$address:5000/dataset/dataset.tar"

for tool in curl; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)"; exit 1; }
done
for bin in tilebreaker-server tilebreaker-cli reliability_hostile_client; do
  [[ -x $build/bin/$bin ]] || { echo "missing $build/bin/$bin: build first"; exit 1; }
done

work=$(mktemp -d /tmp/tb-dataset-share.XXXXXX)
server_pid="" fetch_pid=""
cleanup() {
  [[ -n $fetch_pid ]] && kill -9 "$fetch_pid" 2>/dev/null || true
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

[[ -n $demo ]] || demo="$work/demo"
if [[ ! -f $demo/nearest.bin ]]; then
  echo "==> demo dataset in $demo (about a minute)"
  "$build/bin/tilebreaker-cli" demo --dir "$demo" >/dev/null
fi

echo "==> tilebreaker-server on $address:5000"
"$build/bin/tilebreaker-server" --data "$work/data" --assets "$demo" --listen "$address" \
  >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 600); do
  curl -sf -o /dev/null "http://$address:5000/dataset/manifest.json" && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log"; exit 1; }
  sleep 0.1
done
size=$(curl -sfI "$url" | tr -d '\r' | awk 'tolower($1) == "content-length:" {print $2}')
rss() { awk '/^VmRSS/ {print $2}' "/proc/$server_pid/status"; }
idle_kb=$(rss)
echo "archive: $size bytes; server resident when idle: $((idle_kb / 1024)) MB"

now() { date +%s.%N; }
since() { awk -v a="$(now)" -v b="$1" 'BEGIN { printf "%.3f", a - b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
field() { sed -n "s/.*$1 \([0-9.]*\) s.*/\1/p" "$2"; }
echo "==> 1. transfer: fetch against curl, in turns"
printf '%-6s %9s %9s %9s %9s %9s %9s %7s\n' round curl_s fetch_s download check place rank speed
ratios=()
for r in 1 2 3; do
  # curl's own time from the connection to the last byte in its file, as
  # the fetch's "download" figure counts its transfer.
  curl_s=$(curl -sf -o "$work/curl.tar" -w '%{time_total}' "$url")
  rm -f "$work/curl.tar"
  start=$(now)
  "$build/bin/tilebreaker-cli" fetch --server "$address" --dir "$work/into" >"$work/fetch.txt" 2>&1
  fetch_s=$(since "$start")
  d=$(field download "$work/fetch.txt") c=$(field check "$work/fetch.txt")
  p=$(field placing "$work/fetch.txt") k=$(field ranking "$work/fetch.txt")
  ratio=$(ratio "$curl_s" "$d")
  ratios+=("$ratio")
  printf '%-6s %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %7s\n' "$r" "$curl_s" "$fetch_s" "$d" "$c" "$p" "$k" "$ratio"
  cmp -s "$work/into/nearest.bin" "$demo/nearest.bin" || { echo "fetched nearest.bin differs"; exit 1; }
  rm -rf "$work/into"
done
echo "fetch's transfer speed / curl's, by round: ${ratios[*]}"

echo "==> 2. a download cut at half the archive, then the fetch run again"
# On loopback the whole archive comes in well under a second, too fast to
# stop a run at a chosen byte: the folder is given what a run cut at 50 %
# leaves in it (the manifest and the archive's first half), and the fetch
# then runs on it.
work_part="$work/cut/.tilebreaker-fetch"
mkdir -p "$work_part"
curl -sf -o "$work_part/manifest.json" "http://$address:5000/dataset/manifest.json"
curl -sf -r "0-$((size / 2 - 1))" -o "$work_part/dataset.tar.part" "$url"
cut=$(stat -c %s "$work_part/dataset.tar.part")
"$build/bin/tilebreaker-cli" fetch --server "$address" --dir "$work/cut" >"$work/resume.txt" 2>&1
received=$(sed -n 's/.*, \([0-9]*\) received.*/\1/p' "$work/resume.txt")
cmp -s "$work/cut/nearest.bin" "$demo/nearest.bin" || { echo "resumed fetch differs"; exit 1; }
echo "cut at $cut of $size bytes ($(ratio "$cut" "$size")); the second run" \
  "transferred $received bytes ($(ratio "$received" "$size") of the archive)"

echo "==> 3. GET / while 20 clients fetch the archive ($seconds s each)"
peak_kb=0
for attack in none archive; do
  "$build/bin/reliability_hostile_client" --address "$address" --attack "$attack" \
    --seconds "$seconds" >"$work/attack_$attack.txt" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    kb=$(rss)
    ((kb > peak_kb)) && peak_kb=$kb
    sleep 0.2
  done
  wait "$pid"
  grep '^RESULT' "$work/attack_$attack.txt"
done
echo "server resident: idle $((idle_kb / 1024)) MB, peak $((peak_kb / 1024)) MB;" \
  "bound 2x idle + 64 MB = $(((2 * idle_kb) / 1024 + 64)) MB"
