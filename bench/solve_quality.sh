#!/usr/bin/env bash
# How well and how fast tilebreaker-cli solve finds the breakdowns of a
# demo dataset whose truth is known.
#
#   bash bench/solve_quality.sh [--sources dink|DIR] [--palette [imagequant|median]]
#       [SIZE] [SEED] [TILES] [EFFORT] [NOISE] [THREADS] [BUILD_DIR]
#
# Generates the dataset (tiles SIZE px, seed SEED, per-pixel noise +-NOISE)
# in a temporary folder, solves TILES tiles spread over the set from empty
# records at EFFORT, and prints the shares of tiles solved exactly and at
# most as high as the truth, overall and per layer count of the truth, the
# mean excess of the others, a naive baseline (one layer, rank 0) and the
# time per tile per core; then how many of the tiles left 64 or more above
# the truth the first 1 % of the solved tiles by suspicion holds
# (tilebreaker-cli suspects, against worst first) and how long the order
# takes. Defaults: 64 1 400 (default effort) 0, 1 thread.
#
# --palette stores the tiles with 256 colours each (demo --palette, after
# the noise), chosen by libimagequant or, with `median`, by the median cut.
# --sources cuts the source tiles from the PNG and BMP sheets of DIR (demo
# --sources) instead of the generator's textures; `dink` takes a
# game's terrain sheets (Tiles/Ts*.bmp, drawn in 50 px cells) from Debian's
# freedink-data package, fetched once with apt-get download and unpacked
# into ${XDG_CACHE_HOME:-~/.cache}/tilebreaker-bench (never installed, never
# kept in the tree); SIZE then defaults to 50.
set -euo pipefail
cd "$(dirname "$0")/.."
sources=""
palette=""
while (($#)) && [[ $1 == --* ]]; do
  case $1 in
    --sources) sources=${2:?--sources needs dink or a folder}; shift 2 ;;
    --palette)
      case ${2:-} in
        imagequant | median) palette=$2; shift 2 ;;
        *) palette=imagequant; shift ;;
      esac ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

# The terrain sheets of freedink-data in the cache (fetched the first time)
# become the sources.
use_dink_sheets() {
  local cache=${XDG_CACHE_HOME:-$HOME/.cache}/tilebreaker-bench
  local sheets=$cache/freedink-tiles
  if [[ ! -e $sheets/.complete ]]; then
    echo "==> fetching freedink-data into $cache (once)" >&2
    local work
    work=$(mktemp -d)
    # As root apt-get downloads as its own user, who must be able to write here.
    [[ $(id -u) -eq 0 ]] && id _apt >/dev/null 2>&1 && chown _apt "$work"
    (cd "$work" && apt-get download -q freedink-data >&2)
    dpkg-deb -x "$work"/freedink-data_*.deb "$work/unpacked"
    rm -rf "$sheets"
    mkdir -p "$sheets"
    find "$work/unpacked" -ipath '*/dink/tiles/ts*.bmp' -exec cp {} "$sheets/" \;
    rm -rf "$work"
    [[ -n $(ls -A "$sheets") ]] || { echo "no terrain sheets in freedink-data" >&2; exit 2; }
    touch "$sheets/.complete"
  fi
  sources=$sheets
}
default_size=64
case $sources in
  "") ;;
  dink) use_dink_sheets; default_size=50 ;;
  *) [[ -d $sources ]] || { echo "no folder $sources" >&2; exit 2; } ;;
esac
size=${1:-$default_size}
seed=${2:-1}
count=${3:-400}
effort=${4:-}
noise=${5:-0}
threads=${6:-1}
build=${7:-build}
cli=$build/bin/tilebreaker-cli
report=$build/bin/solve_quality_report
[[ -x $cli && -x $report && -x $build/bin/suspects_report ]] ||
  { echo "no $cli, $report or $build/bin/suspects_report: build first" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

demo=(demo --dir "$tmp/d" --size "$size" --seed "$seed" --noise "$noise")
[[ -n $palette ]] && demo+=(--palette "$palette")
[[ -n $sources ]] && demo+=(--sources "$sources")
echo "==> demo dataset: ${size} px, seed $seed, noise $noise${palette:+, 256 colours ($palette)}${sources:+, sources from $sources}"
"$cli" "${demo[@]}" >"$tmp/demo.out"
grep '^source tiles:' "$tmp/demo.out" || true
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
# The solved tiles by the measure of a wrong breakdown, on two threads as
# the measure's budget is set (all 8701 tiles within 5 s, loading included).
/usr/bin/time -f "%e" -o "$tmp/suspects-time" "$cli" suspects --dir "$tmp/d" \
  --table "$tmp/d/breaked.bin" --threads 2 >"$tmp/suspects"
"$build/bin/suspects_report" --dir "$tmp/d" --table "$tmp/d/breaked.bin" \
  --order "$tmp/suspects" --tiles "$tiles"
echo "suspects: the order in $(cat "$tmp/suspects-time") s wall on 2 threads, loading included"
