#!/usr/bin/env bash
# From nothing to the running tool: installs the Debian packages, builds,
# generates the demo dataset (once), starts a local contest server on
# 127.0.0.1 (which also serves the browser workbench at /app/, built for
# WebAssembly into build-web/page, and prints its address) and opens the
# window on the demo data. Closing the window stops the server.
#
#   bash scripts/demo.sh [--regenerate]
#
# DEMO_DIR (default ./demo-data), DEMO_SIZE (64) and DEMO_SEED (1) choose
# where and what is generated. The server keeps its database in
# DEMO_DIR/.server, apart from the dataset.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
data=${DEMO_DIR:-$root/demo-data}
size=${DEMO_SIZE:-64}
seed=${DEMO_SEED:-1}
regenerate=0
[[ ${1:-} == --regenerate ]] && regenerate=1

say() { echo "==> $*"; }

say "installing the Debian packages the build needs (only those missing)"
bash scripts/install-deps.sh

say "building the window, the server and the command line tool into build/"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target tilebreaker tilebreaker-server tilebreaker-cli

say "building the browser page and its core for WebAssembly into build-web/page (the first time"
say "emscripten also builds its own libraries, several minutes)"
TB_WEB_JOBS=$(nproc) TB_WEB_TARGETS=tilebreaker-core bash scripts/web-build.sh build-web >/dev/null

# The marker is written last: a run stopped half-way generates again.
marker=$data/.generated
want="size=$size seed=$seed"
if ((regenerate)) || [[ ! -f $marker || $(cat "$marker") != "$want" ]]; then
  say "generating the demo dataset into $data ($want): source tiles, masks, 8701 tiles, ranking"
  rm -f "$marker"
  # Breakdowns and the server's bests of another dataset mean nothing here.
  rm -rf "$data/.server"
  if [[ -f $data/breaked.bin ]]; then
    mv "$data/breaked.bin" "$data/breaked.bin.old"
    say "kept your earlier breakdowns as $data/breaked.bin.old"
  fi
  build/bin/tilebreaker-cli demo --dir "$data" --size "$size" --seed "$seed"
  echo "$want" >"$marker"
else
  say "demo dataset already in $data ($want; --regenerate makes it again)"
fi

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "no display to open the window on: run this in a desktop session (or under xvfb-run)" >&2
  exit 1
fi

server_dir=$data/.server
mkdir -p "$server_dir"
say "starting tilebreaker-server on 127.0.0.1:5000 (database in $server_dir, log in $server_dir/server.log)"
build/bin/tilebreaker-server --data "$server_dir" --assets "$data" --listen 127.0.0.1 \
  --web "$root/build-web/page" >>"$server_dir/server.log" 2>&1 &
server_pid=$!
stop_server() {
  if kill -0 "$server_pid" 2>/dev/null; then
    say "stopping the server"
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT

for _ in $(seq 100); do
  (exec 3<>/dev/tcp/127.0.0.1/5000) 2>/dev/null && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "the server did not start (is port 5000 on 127.0.0.1 taken?):" >&2
    tail -n 20 "$server_dir/server.log" >&2
    exit 1
  fi
  sleep 0.1
done

say "the same contest in a browser: http://127.0.0.1:5000/app/ (the dashboard: http://127.0.0.1:5000/status)"
say "opening tilebreaker in $data; close its window to end the demo"
(cd "$data" && TILEBREAKER_SERVER=127.0.0.1 "$root/build/bin/tilebreaker")
say "window closed"
