#!/usr/bin/env bash
# Ranks the same tiles with tilebreaker-cli and with the plain numpy version
# of the same definition (bench/rank_numpy.py), checks that both wrote the
# same lists, and prints the time per tile of each and their ratio.
#
#   bash bench/rank_vs_numpy.sh [DATASET_DIR] [TILE_COUNT] [BUILD_DIR]
#
# Defaults: demo-data (made by scripts/demo.sh), 200 tiles, build.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-demo-data}
count=${2:-200}
build=${3:-build}
cli=$build/bin/tilebreaker-cli
python=/usr/bin/python3  # Debian's, with python3-numpy
[[ -x $cli ]] || { echo "no $cli: build first" >&2; exit 2; }
[[ -f $dir/unical/0.png ]] || { echo "no dataset in $dir (tilebreaker-cli demo --dir $dir)" >&2; exit 2; }
tiles="0-$((count - 1))"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

per_tile() { sed -n 's/.*(\([0-9.]*\) ms per tile.*/\1/p' | head -1; }

echo "==> tilebreaker-cli rank, tiles $tiles, all cores"
ours_all=$("$cli" rank --dir "$dir" --tiles "$tiles" --out "$tmp/ours.bin" | tee /dev/stderr | per_tile)
echo "==> tilebreaker-cli rank, tiles $tiles, one thread"
ours_one=$("$cli" rank --dir "$dir" --tiles "$tiles" --out "$tmp/ours1.bin" --threads 1 | tee /dev/stderr | per_tile)
echo "==> numpy, tiles $tiles"
theirs=$("$python" bench/rank_numpy.py --dir "$dir" --tiles "$tiles" --out "$tmp/numpy.bin" | tee /dev/stderr | per_tile)

cmp -s "$tmp/ours.bin" "$tmp/numpy.bin" || { echo "the lists differ" >&2; exit 1; }
cmp -s "$tmp/ours.bin" "$tmp/ours1.bin" || { echo "the lists differ between thread counts" >&2; exit 1; }
echo "==> same lists; per tile: numpy $theirs ms, ours $ours_all ms (all cores), $ours_one ms (one thread)"
awk -v n="$theirs" -v a="$ours_all" -v o="$ours_one" \
  'BEGIN { printf "speed-up: %.0fx with all cores, %.0fx on one thread\n", n / a, n / o }'
