#!/usr/bin/env bash
# Time from starting the window to its being shown, on a full-size working
# directory (the full ranking table, 267 source tiles and 12 masks of
# 64 x 64), under Xvfb. The server exchange goes to a loopback address where
# nothing listens; the time its message box stays open is not counted.
#
#   bash scripts/startup_time.sh [DATASET_DIR] [RUNS]
set -euo pipefail

# Runs inside the virtual display: prints one time in milliseconds per run.
inner() {
  local data=$1 app=$2 runs=$3
  cd "$data"
  for _ in $(seq "$runs"); do
    local t0 t1=0 t2 pid open=0 shown=""
    t0=$(date +%s%N)
    TILEBREAKER_SERVER=127.0.0.92 "$app" &
    pid=$!
    while [[ -z $shown ]]; do
      for w in $(xdotool search --all --onlyvisible --pid "$pid" --name "" 2>/dev/null); do
        name=$(xdotool getwindowname "$w")
        if [[ -z $name ]]; then
          t1=$(date +%s%N)
          xdotool windowfocus --sync "$w" key Return
          while xdotool search --all --onlyvisible --pid "$pid" --name "" 2>/dev/null |
            xargs -r -n1 xdotool getwindowname | grep -qx ""; do sleep 0.005; done
          open=$((open + $(date +%s%N) - t1))
        elif [[ $name == *Ворнис ]]; then
          shown=$(date +%s%N)
        fi
      done
      sleep 0.005
    done
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo $(((shown - t0 - open) / 1000000))
  done
}

if [[ ${1:-} == --inner ]]; then
  shift
  inner "$@"
  exit
fi

cd "$(dirname "$0")/.."
root=$PWD
build=$root/${BUILD_DIR:-build}
data=${1:-}
runs=${2:-5}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target tilebreaker fixture_writer >/dev/null
if [[ -z $data ]]; then
  data=$build/startup-data
  if [[ ! -f $data/.complete ]]; then
    rm -rf "$data"
    "$build/bin/fixture_writer" "$data" 64
    touch "$data/.complete"
  fi
fi
[[ -f $data/uuid.txt ]] || printf '0123ABCD-4567EF01-89ABCDEF-00112233' >"$data/uuid.txt"
echo "==> start-up to the shown window (ms), $runs runs, $data"
xvfb-run -a -s "-screen 0 1600x1000x24" bash "$root/scripts/startup_time.sh" --inner "$data" \
  "$build/bin/tilebreaker" "$runs"
