#!/usr/bin/env bash
# The window's search of many tiles beside the command line's on the same
# tiles, in turn (window, command line, window, ...), each from an empty
# table at the default effort; prints each pair's tiles per second and
# their ratio, then the median ratio. Both report the run's own time (the
# loading of the dataset and the final save are outside it).
#
#   bash bench/batch_vs_cli.sh DATASET [ROUNDS=5] [TILES=0-399] [THREADS=0]
#
# DATASET is made by `tilebreaker-cli demo --dir DATASET` (64 x 64 tiles);
# THREADS 0 is one worker per core for both. Needs xvfb-run and xdotool.
set -euo pipefail
data=$(realpath "$1")
rounds=${2:-5}
tiles=${3:-0-399}
threads=${4:-0}
build=$(realpath "${BUILD_DIR:-build}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ratios=()
for round in $(seq "$rounds"); do
  window=$(xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/batch_window_bench" \
    --dir "$data" --tiles "$tiles" --threads "$threads" 2>/dev/null |
    sed -n 's/.*"tilesPerSecond":\([0-9.]*\).*/\1/p')
  rm -f "$tmp/table.bin"
  perTile=$("$build/bin/tilebreaker-cli" solve --dir "$data" --tiles "$tiles" --threads "$threads" \
    --table "$tmp/table.bin" --json 2>/dev/null | sed -n 's/.*"secondsPerTile":\([0-9.]*\).*/\1/p')
  cli=$(awk -v s="$perTile" 'BEGIN { printf "%.2f", 1 / s }')
  ratio=$(awk -v w="$window" -v c="$cli" 'BEGIN { printf "%.3f", w / c }')
  ratios+=("$ratio")
  echo "round $round: window $window tiles/s, command line $cli tiles/s, ratio $ratio"
done
printf '%s\n' "${ratios[@]}" | sort -n |
  awk '{ r[NR] = $1 } END { m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2;
         printf "median ratio (window / command line): %.3f over %d rounds\n", m, NR }'
