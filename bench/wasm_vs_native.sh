#!/usr/bin/env bash
# The WebAssembly command line tool (Node) beside native ones, one thread
# each, on the same work, whole processes in turn (native, ..., web,
# native, ...):
#  - solve: TILES tiles spread over a noisy 32 px demo set, a noisy 64 px
#    one and a noisy 64 px palette one, each run from an empty table at the
#    default effort, seed 1; the search's own time (from --json) and the
#    start-up (the rest of the process: loading the dataset, the 74 MB
#    ranking among it) are reported apart;
#  - rank: every tile of the noisy 64 px set (rank --threads 1), RANK_ROUNDS
#    rounds (0 leaves it out); then the web build's ranking in two halves
#    at once, two processes, as two workers of a page would.
# Prints every command once, each build's median times, and the web build's
# speed against each native build's (native time / web time, median of the
# rounds' pairs); the tables and rankings of all builds must be the same
# bytes, else it says so and exits 1.
#
#   bash bench/wasm_vs_native.sh WEB_BUILD NATIVE_BUILD [NATIVE_BUILD...]
#   e.g. bash bench/wasm_vs_native.sh build-web build-deb build
#
# WEB_BUILD from scripts/web-build.sh; a NATIVE_BUILD as the package builds
# it (-DTB_NATIVE=OFF: its dispatched loops still pick the processor's
# widest level) and the -march=native release build. Environment: ROUNDS
# (5), TILES (50), RANK_ROUNDS (3), TB_CPU_LEVEL as the native tools take it.
set -euo pipefail
if (($# < 2)); then
  echo "usage: $0 WEB_BUILD NATIVE_BUILD [NATIVE_BUILD...]" >&2
  exit 2
fi
rounds=${ROUNDS:-5}
tiles_n=${TILES:-50}
rank_rounds=${RANK_ROUNDS:-3}
web_js=$(realpath "$1")/bin/tilebreaker-cli.js
shift
names=() commands=()
for b in "$@"; do
  names+=("$(basename "$(realpath "$b")")")
  commands+=("$(realpath "$b")/bin/tilebreaker-cli")
done
names+=("$(basename "$(dirname "$(dirname "$web_js")")")")
# emscripten 3.1.6's loader would fetch() its .wasm by path in Node 18+.
commands+=("node --no-experimental-fetch $web_js")
for f in "${commands[@]}"; do
  [[ -f ${f##* } ]] || { echo "error: ${f##* } is missing" >&2; exit 2; }
done
builds=${#commands[@]}
work=$(mktemp -d "${TMPDIR:-/tmp}/tb-wasm-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The tiles: TILES of 0..8700, evenly spread.
tiles=$(awk -v n="$tiles_n" 'BEGIN { for (i = 0; i < n; ++i) printf "%s%d", i ? "," : "", int(i * 8701 / n + 7) % 8701 }')
different=0

echo "==> demo sets (made by ${names[0]})"
"${commands[0]}" demo --dir "$work/n32" --size 32 --seed 3 --noise 3 >/dev/null 2>&1
"${commands[0]}" demo --dir "$work/n64" --size 64 --seed 3 --noise 3 >/dev/null 2>&1
"${commands[0]}" demo --dir "$work/p64" --size 64 --seed 3 --noise 3 --palette >/dev/null 2>&1

# Prints each build's medians of the files $work/NAME.B.{wall,search} and
# the web build's speed against each other build's, pair by pair.
report() {  # name, what is timed
  local name=$1 what=$2 b k
  for ((b = 0; b < builds; ++b)); do
    local wall search
    wall=$(median <"$work/$name.$b.wall")
    if [[ -s $work/$name.$b.search ]]; then
      search=$(median <"$work/$name.$b.search")
      printf '  %-16s %8.3f s whole, %8.3f s %s, %6.3f s start-up\n' "${names[b]}" "$wall" \
        "$search" "$what" "$(paste -d' ' "$work/$name.$b.wall" "$work/$name.$b.search" |
          awk '{ print $1 - $2 }' | median)"
    else
      printf '  %-16s %8.3f s whole\n' "${names[b]}" "$wall"
    fi
  done
  local web=$((builds - 1))
  for ((b = 0; b < web; ++b)); do
    for k in wall search; do
      [[ -s $work/$name.$b.$k ]] || continue
      printf '  %s against %s (%s): %.2fx\n' "${names[web]}" "${names[b]}" \
        "$([[ $k == wall ]] && echo whole || echo "$what")" \
        "$(paste -d' ' "$work/$name.$b.$k" "$work/$name.$web.$k" | awk '{ print $1 / $2 }' | median)"
    done
  done
}

for set in n32 n64 p64; do
  echo "==> solve: $tiles_n tiles of $set, 1 thread, seed 1, default effort; $rounds rounds"
  for ((b = 0; b < builds; ++b)); do
    echo "  ${commands[b]} solve --dir $work/$set --tiles T --threads 1 --seed 1 --table FILE --json"
    : >"$work/solve-$set.$b.wall"
    : >"$work/solve-$set.$b.search"
  done
  for ((r = 0; r < rounds; ++r)); do
    for ((b = 0; b < builds; ++b)); do
      rm -f "$work/table.$b"
      start=$(now)
      out=$(${commands[b]} solve --dir "$work/$set" --tiles "$tiles" --threads 1 --seed 1 \
        --table "$work/table.$b" --json 2>/dev/null | tail -n 1)
      end=$(now)
      perTile=$(sed -n 's/.*"secondsPerTile":\([0-9.]*\).*/\1/p' <<<"$out")
      awk -v a="$start" -v b="$end" 'BEGIN { print b - a }' >>"$work/solve-$set.$b.wall"
      awk -v p="$perTile" -v n="$tiles_n" 'BEGIN { print p * n }' >>"$work/solve-$set.$b.search"
    done
    for ((b = 1; b < builds; ++b)); do
      if ! cmp -s "$work/table.0" "$work/table.$b"; then
        echo "  DIFFERENT: the tables of ${names[0]} and ${names[b]} on $set"
        different=1
      fi
    done
  done
  report "solve-$set" search
done

if ((rank_rounds > 0)); then
  echo "==> rank: every tile of n64, 1 thread; $rank_rounds rounds"
  for ((b = 0; b < builds; ++b)); do
    echo "  ${commands[b]} rank --dir $work/n64 --threads 1 --tiles 0-8700 --out FILE"
    : >"$work/rank.$b.wall"
  done
  for ((r = 0; r < rank_rounds; ++r)); do
    for ((b = 0; b < builds; ++b)); do
      start=$(now)
      ${commands[b]} rank --dir "$work/n64" --threads 1 --tiles 0-8700 --out "$work/nearest.$b" \
        >/dev/null 2>&1
      end=$(now)
      awk -v a="$start" -v b="$end" 'BEGIN { print b - a }' >>"$work/rank.$b.wall"
    done
    for ((b = 1; b < builds; ++b)); do
      if ! cmp -s "$work/nearest.0" "$work/nearest.$b"; then
        echo "  DIFFERENT: the rankings of ${names[0]} and ${names[b]}"
        different=1
      fi
    done
  done
  report rank ranking

  # As two workers of a page would: the web build's two processes at once,
  # each half the tiles, on two cores.
  web=$((builds - 1))
  echo "==> rank: every tile of n64 in two halves at once (${names[web]}, two processes); $rank_rounds rounds"
  echo "  ${commands[web]} rank --dir $work/n64 --threads 1 --tiles 0-4350 --out FILE1 &"
  echo "  ${commands[web]} rank --dir $work/n64 --threads 1 --tiles 4351-8700 --out FILE2"
  : >"$work/halves.wall"
  for ((r = 0; r < rank_rounds; ++r)); do
    start=$(now)
    ${commands[web]} rank --dir "$work/n64" --threads 1 --tiles 0-4350 --out "$work/half.1" \
      >/dev/null 2>&1 &
    first=$!
    ${commands[web]} rank --dir "$work/n64" --threads 1 --tiles 4351-8700 --out "$work/half.2" \
      >/dev/null 2>&1
    wait "$first"
    end=$(now)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }' >>"$work/halves.wall"
    if ! cat "$work/half.1" "$work/half.2" | cmp -s - "$work/nearest.0"; then
      echo "  DIFFERENT: the two halves of ${names[web]} and the ranking of ${names[0]}"
      different=1
    fi
  done
  printf '  %-16s %8.3f s whole (both halves)\n' "${names[web]}" "$(median <"$work/halves.wall")"
fi
exit $different
