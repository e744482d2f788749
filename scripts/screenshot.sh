#!/usr/bin/env bash
# Screenshot of the main window under Xvfb, into docs/screenshot.png.
#
#   bash scripts/screenshot.sh [DATASET_DIR]
#
# Without a dataset directory it makes one from the test fixture with
# 32 x 32 tiles (<build>/screenshot-data; BUILD_DIR picks the build
# directory, default build). The window is driven to three
# layers with the keyboard before the picture is taken. No server is
# contacted: the exchange goes to a loopback address where nothing listens,
# and its message box is dismissed.
set -euo pipefail

# Runs inside the virtual display.
inner() {
  local data=$1 out=$2 app=$3
  cd "$data"
  TILEBREAKER_SERVER=127.0.0.91 "$app" &
  local pid=$! id="" name=""
  for _ in $(seq 600); do
    for w in $(xdotool search --all --onlyvisible --pid "$pid" --name "" 2>/dev/null); do
      name=$(xdotool getwindowname "$w")
      if [[ -z $name ]]; then  # a message box: no title
        xdotool windowfocus --sync "$w" key Return
        sleep 0.3
      elif [[ $name == *Ворнис ]]; then
        id=$w
      fi
    done
    [[ -n $id ]] && break
    sleep 0.1
  done
  [[ -n $id ]] || { kill "$pid"; echo "the window did not show" >&2; return 1; }
  xdotool windowfocus --sync "$id"
  sleep 0.5
  xdotool key 3 q w
  sleep 1
  import -window "$id" "$out"
  kill "$pid"
}
if [[ ${1:-} == --inner ]]; then
  shift
  inner "$@"
  exit
fi

cd "$(dirname "$0")/.."
root=$PWD
out=$root/docs/screenshot.png
data=${1:-}
build=$root/${BUILD_DIR:-build}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target tilebreaker fixture_writer >/dev/null

if [[ -z $data ]]; then
  data=$build/screenshot-data
  if [[ ! -f $data/.complete ]]; then
    echo "==> writing a fixture dataset (32 x 32 tiles) into $data"
    rm -rf "$data"
    "$build/bin/fixture_writer" "$data" 32
    touch "$data/.complete"
  fi
fi
mkdir -p "$root/docs"

xvfb-run -a -s "-screen 0 1600x1000x24" bash "$root/scripts/screenshot.sh" --inner "$data" "$out" "$build/bin/tilebreaker"
echo "==> $out"
