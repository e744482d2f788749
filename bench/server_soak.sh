#!/usr/bin/env bash
# Soak of the contest server on loopback: many concurrent clients upload
# breakdowns with true scores and download the table for a fixed time,
# through the tool's own exchange code; then the served table must equal
# the table computed offline from the accepted uploads (per tile the lowest
# score, of equal scores the earlier upload). Reports requests per second,
# p50/p99 latency and the server's peak resident memory.
#   bench/server_soak.sh [build dir, default build] [clients, default 32] [seconds, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
clients=${2:-32}
seconds=${3:-20}
address=127.0.3.30
cmake --build "$build" --target tilebreaker-server reliability_soak_client >/dev/null

work=$(mktemp -d)
server_pid=""
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$build/bin/reliability_soak_client" --write-dataset "$work/dataset"
"$build/bin/tilebreaker-server" --data "$work/data" --assets "$work/dataset" \
  --listen "$address" --allow-incomplete-assets 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 600); do
  (echo >/dev/tcp/$address/5000) 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log"; exit 1; }
  sleep 0.1
done

status=0
"$build/bin/reliability_soak_client" --address "$address" --dataset "$work/dataset" \
  --clients "$clients" --seconds "$seconds" || status=$?
peak=$(awk '/^VmHWM:/ {print $2, $3}' "/proc/$server_pid/status")
echo "server peak memory (VmHWM): $peak"
echo "server log lines: $(wc -l <"$work/server.log")"
exit $status
