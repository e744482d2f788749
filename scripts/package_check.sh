#!/usr/bin/env bash
# Builds the Debian package from a build tree and checks it as a user and an
# organiser would meet it: lintian (no errors), the desktop entry and the
# AppStream data validate, the service unit verifies, and the package
# installs, works from the installed programs, and removes cleanly.
# Installing needs root (CI runs as root).
#
#   bash scripts/package_check.sh [BUILD_DIR]   (default: build, as scripts/test.sh leaves it)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

echo "==> package (install prefix /usr)"
cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j "$(nproc)"
# The package carries the browser page as built (scripts/test.sh has
# built it already; made here only when it is missing).
web_page=$(sed -n 's/^TB_WEB_PAGE:PATH=//p' "$build/CMakeCache.txt")
if [[ ! -f $web_page/tilebreaker-core.wasm ]]; then
  TB_WEB_JOBS=$(nproc) TB_WEB_TARGETS=tilebreaker-core bash scripts/web-build.sh "$(dirname "$web_page")" >/dev/null
fi
rm -f "$build"/tilebreaker_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/tilebreaker_${version}_amd64.deb"
[[ -f $deb ]] || { echo "no $deb" >&2; exit 1; }
dpkg-deb -f "$deb" Package Version Architecture Depends

echo "==> lintian (errors fail; warnings listed)"
lintian --fail-on error --tag-display-limit 0 "$deb" || { echo "lintian found errors" >&2; exit 1; }

echo "==> desktop entry and AppStream data"
desktop-file-validate packaging/tilebreaker.desktop
# The component id is the desktop entry's name, "tilebreaker": the project
# has no domain of its own for a reverse-DNS id.
appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info \
  "$build/packaging/tilebreaker.metainfo.xml"

echo "==> install, use, remove"
if [[ $(id -u) -ne 0 ]]; then
  echo "not root: install check skipped" >&2
  exit 0
fi
if ! dpkg -i "$deb"; then
  DEBIAN_FRONTEND=noninteractive apt-get -f install -y -qq
fi
dpkg -s tilebreaker | grep -q "Status: install ok installed"
systemd-analyze verify /lib/systemd/system/tilebreaker-server.service
tilebreaker-cli --version
tilebreaker --version
tilebreaker-server --version
man -w tilebreaker-cli
man -w tilebreaker
man -w tilebreaker-server
getent passwd tilebreaker >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tilebreaker-cli demo --dir "$tmp/demo" --size 8 >/dev/null
tilebreaker-cli verify --dir "$tmp/demo" --table "$tmp/demo/truth.bin" | tail -n 4
# The installed server finds the browser workbench's files beside it and
# serves them under /app/ (on a loopback address of its own).
tilebreaker-server --data "$tmp/server" --assets "$tmp/demo" --listen 127.0.35.1 \
  >"$tmp/server.log" 2>&1 &
server_pid=$!
page=""
for _ in $(seq 100); do
  page=$(curl -sf http://127.0.35.1:5000/app/ 2>/dev/null) && break
  sleep 0.1
done
# The page's core with it, as WebAssembly.
core_type=$(curl -sf -o "$tmp/core.wasm" -w '%{content_type}' \
  http://127.0.35.1:5000/app/tilebreaker-core.wasm 2>/dev/null || true)
kill -TERM "$server_pid" && wait "$server_pid" || true
grep -qi "<!doctype html>" <<<"$page" ||
  { echo "the installed server does not serve /app/:" >&2; cat "$tmp/server.log" >&2; exit 1; }
[[ $core_type == application/wasm ]] && cmp -s "$tmp/core.wasm" "$web_page/tilebreaker-core.wasm" ||
  { echo "the installed server does not serve the page's core (type '$core_type')" >&2; exit 1; }
mapfile -t files < <(dpkg -L tilebreaker | while read -r f; do [[ -d $f ]] || echo "$f"; done)
dpkg -r tilebreaker
left=()
for f in "${files[@]}"; do
  [[ $f == /usr/* && -e $f ]] && left+=("$f")
done
if ((${#left[@]})); then
  printf 'left in /usr after dpkg -r: %s\n' "${left[@]}" >&2
  exit 1
fi
echo "package check passed: $deb"
