#!/usr/bin/env bash
# How well and how fast tilebreaker-cli solve finds the breakdowns of a
# demo dataset whose truth is known.
#
#   bash bench/solve_quality.sh [SIZE] [SEED] [TILES] [EFFORT] [NOISE] [THREADS] [BUILD_DIR]
#
# Generates the dataset (tiles SIZE px, seed SEED, per-pixel noise +-NOISE)
# in a temporary folder, solves TILES tiles spread over the set from empty
# records at EFFORT, and prints the shares of tiles solved exactly and at
# most as high as the truth, overall and per layer count of the truth, the
# mean excess of the others, a naive baseline (one layer, rank 0) and the
# time per tile per core. Defaults: 64 1 400 (default effort) 0, 1 thread.
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-64}
seed=${2:-1}
count=${3:-400}
effort=${4:-}
noise=${5:-0}
threads=${6:-1}
build=${7:-build}
cli=$build/bin/tilebreaker-cli
report=$build/bin/solve_quality_report
[[ -x $cli && -x $report ]] || { echo "no $cli or $report: build first" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "==> demo dataset: ${size} px, seed $seed, noise $noise"
"$cli" demo --dir "$tmp/d" --size "$size" --seed "$seed" --noise "$noise" >/dev/null
rm -f "$tmp/d/breaked.bin"

# TILES tiles spread evenly over 0..8700.
tiles=$(awk -v n="$count" 'BEGIN { for (i = 0; i < n; i++) printf "%s%d", (i ? "," : ""), int(i * 8701 / n) }')

echo "==> solve: $count tiles, effort ${effort:-default}, $threads thread(s)"
args=(solve --dir "$tmp/d" --tiles "$tiles" --threads "$threads" --seed "$seed" --json)
[[ -n $effort ]] && args+=(--effort "$effort")
/usr/bin/time -f "%U %S %e" -o "$tmp/time" "$cli" "${args[@]}" >"$tmp/out"
json=$(tail -1 "$tmp/out")
echo "$json"
read -r user sys wall <"$tmp/time"

"$report" --dir "$tmp/d" --table "$tmp/d/breaked.bin" --tiles "$tiles"
awk -v u="$user" -v s="$sys" -v w="$wall" -v n="$count" -v t="$threads" -v j="$json" 'BEGIN {
  match(j, /"secondsPerTile":[0-9.]+/); search = substr(j, RSTART + 17, RLENGTH - 17)
  printf "time: search %.4f s/tile/core (wall per tile x threads); whole run %.4f s CPU/tile (user+sys, loading included), %.1f s wall\n", search * t, (u + s) / n, w
}'
