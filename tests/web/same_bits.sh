#!/usr/bin/env bash
# The WebAssembly command line tool gives the native one's bits on the same
# inputs: the ranking's lists, the search's tables (tiles of every layer
# count, exact and noisy, the noisy ones stored as palette images), the
# scores verify recomputes, the measure of a wrong breakdown suspects
# gives each tile, the composites render, compose and diff write
# (their pixels: the two builds encode PNG with different libraries) with
# the scores they print, and the layer order.
#
# Usage: tests/web/same_bits.sh NATIVE_BUILD WEB_BUILD
#   NATIVE_BUILD/bin/tilebreaker-cli, WEB_BUILD/bin/tilebreaker-cli.js
#   (scripts/web-build.sh). Exit 0 when every output is the same, 1 when
# any differs (each difference is named), 2 when a step fails.
set -euo pipefail
if (($# != 2)); then
  echo "usage: $0 NATIVE_BUILD WEB_BUILD" >&2
  exit 2
fi
native_cli=$1/bin/tilebreaker-cli
web_js=$2/bin/tilebreaker-cli.js
for f in "$native_cli" "$web_js"; do
  [[ -f $f ]] || { echo "error: $f is missing" >&2; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/tb-same-bits.XXXXXX")
# The tools' progress and messages go to a log, shown when a step fails.
compared=no
finish() {
  local status=$?
  if [[ $compared != yes ]]; then
    echo "error: a step failed; the tools' last messages:" >&2
    tr '\r' '\n' <"$work/messages" | tail -n 20 >&2
    status=2
  fi
  rm -rf "$work"
  exit $status
}
trap finish EXIT
native() { "$native_cli" "$@" 2>>"$work/messages"; }
# emscripten 3.1.6's loader would fetch() its .wasm by path in Node 18+.
web() { node --no-experimental-fetch "$web_js" "$@" 2>>"$work/messages"; }
differences=0

same() {  # what, native file, web file
  if cmp -s "$2" "$3"; then
    echo "same: $1"
  else
    echo "DIFFERENT: $1 ($2 against $3)"
    differences=$((differences + 1))
  fi
}
pixels() {  # PNG file -> its RGB bytes, read by ImageMagick
  stream -map rgb -storage-type char "$1" "$1.rgb"
}
same_pixels() {  # what, native PNG, web PNG
  pixels "$2"
  pixels "$3"
  same "$1" "$2.rgb" "$3.rgb"
}
both() {  # name, command line...: runs both tools, their output into N.native and N.web
  local name=$1; shift
  native "$@" >"$work/$name.native"
  web "$@" >"$work/$name.web"
}

# Two small datasets made by the native tool: exact tiles, and noisy tiles
# kept with at most 256 colours (palette PNGs: the web build decodes them
# with stb_image, the native one with libpng).
# The tiles searched: 0-39 hold tiles of each layer count.
tiles=0-39
effort=60
for kind in exact noisy; do
  d=$work/$kind
  case $kind in
    exact) native demo --dir "$d" --size 24 --seed 11 --threads 2 >/dev/null ;;
    noisy) native demo --dir "$d" --size 24 --seed 12 --noise 4 --palette --threads 2 >/dev/null ;;
  esac

  native rank --dir "$d" --tiles 0-199 --out "$work/$kind-nearest.native" --threads 1 >/dev/null
  web rank --dir "$d" --tiles 0-199 --out "$work/$kind-nearest.web" >/dev/null
  same "$kind: ranking of tiles 0-199" "$work/$kind-nearest.native" "$work/$kind-nearest.web"

  native solve --dir "$d" --tiles "$tiles" --table "$work/$kind-table.native" --effort "$effort" \
    --seed 5 --threads 1 >"$work/$kind-solve.native"
  web solve --dir "$d" --tiles "$tiles" --table "$work/$kind-table.web" --effort "$effort" \
    --seed 5 >"$work/$kind-solve.web"
  same "$kind: the table of solve $tiles" "$work/$kind-table.native" "$work/$kind-table.web"
  # Its summary's first two lines: the tiles improved and the scores (then times).
  for s in native web; do head -n 2 "$work/$kind-solve.$s" >"$work/$kind-summary.$s"; done
  same "$kind: solve's summary" "$work/$kind-summary.native" "$work/$kind-summary.web"

  # Each tool rescores the native tool's table.
  both "$kind-verify" verify --dir "$d" --table "$work/$kind-table.native"
  same "$kind: verify" "$work/$kind-verify.native" "$work/$kind-verify.web"
  # And judges it: the measure of a wrong breakdown, tile by tile; and a
  # rough search's table (effort 1), whose first pass leaves tiles
  # suspicious enough for the deeper passes, and some of them still so.
  both "$kind-suspects" suspects --dir "$d" --table "$work/$kind-table.native" --json
  same "$kind: suspects" "$work/$kind-suspects.native" "$work/$kind-suspects.web"
  native solve --dir "$d" --tiles "$tiles" --table "$work/$kind-rough.native" --effort 1 \
    --seed 5 --threads 1 >/dev/null
  web solve --dir "$d" --tiles "$tiles" --table "$work/$kind-rough.web" --effort 1 \
    --seed 5 >/dev/null
  same "$kind: the table of solve $tiles at effort 1" "$work/$kind-rough.native" \
    "$work/$kind-rough.web"
  both "$kind-rough-suspects" suspects --dir "$d" --table "$work/$kind-rough.native" --json
  same "$kind: suspects of the rough table" "$work/$kind-rough-suspects.native" \
    "$work/$kind-rough-suspects.web"

  cp "$work/$kind-table.native" "$d/breaked.bin"
  for t in 0 1 5 26; do
    native render --dir "$d" --tile $t --out "$work/$kind-r$t.native.png" >"$work/$kind-r$t.native"
    web render --dir "$d" --tile $t --out "$work/$kind-r$t.web.png" >"$work/$kind-r$t.web"
    same "$kind: render $t's score" "$work/$kind-r$t.native" "$work/$kind-r$t.web"
    same_pixels "$kind: render $t's composite" "$work/$kind-r$t.native.png" "$work/$kind-r$t.web.png"
  done

  for threshold in 0 40 255; do
    a=$work/$kind-r5.native.png
    b=$d/unical/5.png
    native diff "$a" "$b" --threshold $threshold --map "$work/$kind-m$threshold.native.png" \
      >"$work/$kind-m$threshold.native"
    web diff "$a" "$b" --threshold $threshold --map "$work/$kind-m$threshold.web.png" \
      >"$work/$kind-m$threshold.web"
    same "$kind: diff's score at threshold $threshold" "$work/$kind-m$threshold.native" \
      "$work/$kind-m$threshold.web"
    same_pixels "$kind: diff's map at threshold $threshold" "$work/$kind-m$threshold.native.png" \
      "$work/$kind-m$threshold.web.png"
  done
done

# Three layers over a base through masks of each shape.
src=$work/exact/original_tiles
masks=$work/exact/original_masks
compose_args=("$src/000.png" "$src/101.png" "$masks/corner_1.png" "$src/202.png"
  "$(ls "$masks"/*.png | sed -n 5p)" "$src/266.png" "$(ls "$masks"/*.png | sed -n 9p)")
native compose "${compose_args[@]}" --out "$work/compose.native.png" >/dev/null
web compose "${compose_args[@]}" --out "$work/compose.web.png" >/dev/null
same_pixels "compose of three layers" "$work/compose.native.png" "$work/compose.web.png"

# The layer order of each layer count, with masks of every shape and
# rotation, inverted and not.
n=0
while read -r layers masks_list; do
  args=(layer-order --layers "$layers")
  [[ $masks_list == - ]] || args+=(--masks "$masks_list")
  both "order$n" "${args[@]}"
  same "layer-order --layers $layers --masks $masks_list" "$work/order$n.native" "$work/order$n.web"
  n=$((n + 1))
done <<'EOF'
1 -
2 0x00
2 0x53
3 0x21,0x46
3 0x13,0x5f
4 0x01,0x22,0x47
4 0x1c,0x3d,0x5e
EOF

compared=yes
if ((differences)); then
  echo "FAIL: $differences outputs of the WebAssembly build differ from the native build's"
  exit 1
fi
echo "OK: the WebAssembly build gives the native build's bits"
