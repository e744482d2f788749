#!/usr/bin/env bash
# The server handing out its dataset and the fetch taking it, on loopback
# only (127.0.23.50, and 127.0.23.51 for a slow relay), on a full-size demo
# dataset (64 x 64 tiles).
#   bench/dataset_share.sh [BUILD_DIR] [DEMO_DIR] [SECONDS]
# DEMO_DIR is made with `tilebreaker-cli demo` when it holds no dataset
# (about a minute) and kept; default a scratch folder removed at the end.
# Measures, side by side in one run:
#   1. the archive's transfer: `tilebreaker-cli fetch` into a fresh folder
#      against curl fetching the same archive to a file, in turns (3
#      rounds): curl's time_total against the fetch's own transfer figure,
#      each from the connection to the archive's last byte in its file (the
#      fetch checks the archive as it arrives: its "check" is the part of
#      its transfer time spent checking); the fetch's figures also give its
#      placing and ranking times, and fetch_s is its whole run. Goal:
#      transfer >= 0.8x curl's speed ("speed" = curl's time / the fetch's),
#      checking + ranking <= 10 s.
#   2. the fetch's peak resident memory (GNU time's maximum resident set
#      size): the largest of the three fetches of 1., which rank the
#      candidates, and a fetch into a folder that holds the server's
#      nearest.bin already (download, check and placing, no ranking).
#      Goal: <= 64 MB.
#   3. a real fetch killed when its resume file holds about half the
#      archive (it goes through a relay that passes the server's answers on
#      at a quarter of the archive a second, so that the kill lands near
#      half), then the fetch run again, directly: the bytes the second run
#      transfers, as the fetch counts them (archive bytes) and on the wire
#      (the server's log: heads and the manifest included), as shares of
#      the archive. Goal: <= 0.55.
#   4. GET / latency from a fresh client (reliability_hostile_client) with
#      no other load and while 20 clients fetch the archive over and over,
#      and the server's resident memory meanwhile (sampled from /proc).
#      Goal: p99 < 50 ms, memory < 2x idle + 64 MB.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
demo=${2:-}
seconds=${3:-10}
address=127.0.23.50
relay=127.0.23.51
url="http://$address:5000/dataset/dataset.tar"

for tool in curl python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)"; exit 1; }
done
for bin in tilebreaker-server tilebreaker-cli reliability_hostile_client; do
  [[ -x $build/bin/$bin ]] || { echo "missing $build/bin/$bin: build first"; exit 1; }
done

work=$(mktemp -d /tmp/tb-dataset-share.XXXXXX)
server_pid="" fetch_pid="" relay_pid=""
cleanup() {
  [[ -n $fetch_pid ]] && kill -9 "$fetch_pid" 2>/dev/null || true
  [[ -n $relay_pid ]] && kill "$relay_pid" 2>/dev/null || true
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
  /usr/bin/time -f %M -o "$work/rss_$r" \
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

echo "==> 2. the fetch's peak resident memory"
ranked_kb=$(cat "$work"/rss_? | sort -n | tail -1)
mkdir -p "$work/placed"
cp "$demo/nearest.bin" "$work/placed/"
/usr/bin/time -f %M -o "$work/rss_placed" \
  "$build/bin/tilebreaker-cli" fetch --server "$address" --dir "$work/placed" >"$work/placed.txt" 2>&1
grep -q "already the server's" "$work/placed.txt" || { cat "$work/placed.txt"; exit 1; }
placed_kb=$(cat "$work/rss_placed")
rm -rf "$work/placed"
echo "peak resident: fetch with its ranking $((ranked_kb / 1024)) MB;" \
  "download, check and placing alone (nearest.bin already there) $((placed_kb / 1024)) MB; goal <= 64 MB"

echo "==> 3. a fetch killed half way through the archive, then run again"
python3 bench/slow_relay.py "$relay" "$address" "$((size / 4))" >"$work/relay.log" 2>&1 &
relay_pid=$!
for _ in $(seq 100); do
  grep -q ready "$work/relay.log" && break
  sleep 0.1
done
part="$work/cut/.tilebreaker-fetch/dataset.tar.part"
"$build/bin/tilebreaker-cli" fetch --server "$relay" --dir "$work/cut" >"$work/cut.txt" 2>&1 &
fetch_pid=$!
while kill -0 "$fetch_pid" 2>/dev/null; do
  (($(stat -c %s "$part" 2>/dev/null || echo 0) >= size / 2)) && break
  sleep 0.02
done
kill -9 "$fetch_pid" 2>/dev/null || { cat "$work/cut.txt"; echo "the fetch ended before half"; exit 1; }
wait "$fetch_pid" 2>/dev/null || true
fetch_pid=""
kill "$relay_pid"
wait "$relay_pid" 2>/dev/null || true
relay_pid=""
cut=$(stat -c %s "$part")
logged=$(wc -l <"$work/server.log")
"$build/bin/tilebreaker-cli" fetch --server "$address" --dir "$work/cut" >"$work/resume.txt" 2>&1
sleep 0.5  # the server's log line of the last answer
received=$(sed -n 's/.*, \([0-9]*\) received.*/\1/p' "$work/resume.txt")
wire=$(tail -n +"$((logged + 1))" "$work/server.log" | sed -n 's/.* out=\([0-9]*\).*/\1/p' |
  awk '{ s += $1 } END { print s + 0 }')
cmp -s "$work/cut/nearest.bin" "$demo/nearest.bin" || { echo "resumed fetch differs"; exit 1; }
echo "killed with $cut of $size bytes in its resume file ($(ratio "$cut" "$size")); the second run" \
  "received $received archive bytes ($(ratio "$received" "$size") of the archive)," \
  "$wire bytes on the wire ($(ratio "$wire" "$size"))"

echo "==> 4. GET / while 20 clients fetch the archive ($seconds s each)"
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
