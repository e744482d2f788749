#!/usr/bin/env bash
# Hostile-client bench of the contest server, on loopback only; every run
# is bounded and everything started is stopped at the end.
#   bench/server_hostile.sh [BUILD_DIR] [SECONDS] [--no-load]
# Starts tilebreaker-server on 127.0.3.55:5000 with a complete dataset
# (fixture images of 64x64, all 8701 unique tiles), then for each attack
# (none; one address opening 1000 idle connections; 100 connections
# trickling a byte every 2 s; 8 clients flooding uploads of 8701 forged
# claims) times fresh GETs from 127.0.0.1 for SECONDS, while honest uploads
# (true scores) go on from 127.0.0.1. Attackers come from 127.0.3.60-69.
# Then runs bench/server_load.sh for the GET rate beside nginx (skipped with
# --no-load). Goal: GET p99 < 1 s under each attack, honest uploads stored,
# GET rate >= 0.8x nginx.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-10}
load=1
[[ ${3:-} == --no-load ]] && load=0
address=127.0.3.55

for tool in sqlite3 curl; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)"; exit 1; }
done
for bin in tilebreaker-server server_load_bodies reliability_hostile_client; do
  [[ -x $build/bin/$bin ]] || { echo "missing $build/bin/$bin: build first"; exit 1; }
done

work=$(mktemp -d /tmp/tb-server-hostile.XXXXXX)
server_pid=""
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "==> dataset and honest upload bodies in $work"
"$build/bin/server_load_bodies" --dataset "$work/dataset" --out "$work/honest" \
  --make-dataset 64 --bodies 200 --legit 50 --forged 0

echo "==> tilebreaker-server on $address:5000"
"$build/bin/tilebreaker-server" --data "$work/data" --assets "$work/dataset" \
  --listen "$address" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 600); do
  curl -sf -o /dev/null "http://$address:5000/" && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log"; exit 1; }
  sleep 0.1
done

results=()
first=0
for attack in none idle trickle forged; do
  echo "==> attack: $attack ($seconds s)"
  # Each run uploads its own bodies, so that every honest upload brings
  # improvements that must be scored.
  dir="$work/honest_$attack"
  mkdir -p "$dir"
  for i in $(seq 0 49); do
    ln -s "$work/honest/$(printf 'body_%03d.bin' $((first + i)))" "$dir/$(printf 'body_%03d.bin' "$i")"
  done
  first=$((first + 50))
  out=$(timeout $((seconds + 60)) "$build/bin/reliability_hostile_client" --address "$address" \
    --attack "$attack" --seconds "$seconds" --honest "$dir" --honest-count 50)
  echo "$out"
  results+=("$(grep '^RESULT' <<<"$out")")
  sleep 3  # the attackers' connections close; the next run starts clean
done

kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=""
read -r honest_uploads honest_accepted < <(sqlite3 -separator ' ' "$work/data/contest.sqlite" \
  "SELECT count(*), total(accepted) FROM uploads WHERE uuid LIKE '600D%'")
read -r forged_uploads forged_rejected < <(sqlite3 -separator ' ' "$work/data/contest.sqlite" \
  "SELECT count(*), total(rejected) FROM uploads WHERE uuid LIKE 'BAD0%'")

echo
echo "==> results ($seconds s per attack; fresh GETs from 127.0.0.1, one connection each)"
printf '%-8s %6s %9s %9s %9s %6s  %s\n' attack gets p50_ms p99_ms max_ms failed other
for line in "${results[@]}"; do
  get() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$line"; }
  printf '%-8s %6s %9s %9s %9s %6s  %s\n' "$(get attack)" "$(get gets)" "$(get p50_ms)" \
    "$(get p99_ms)" "$(get max_ms)" "$(get get_failures)" \
    "$(grep -o 'honest_.*\|forged_.*' <<<"$line" | tr '\n' ' ')"
done
echo "database: honest uploads stored $honest_uploads (records accepted $honest_accepted);" \
  "forged uploads stored $forged_uploads (claims rejected $forged_rejected)"
echo "server log lines: $(wc -l <"$work/server.log"), of them 429: $(grep -c ' POST 429 ' "$work/server.log" || true)"

if ((load)); then
  echo
  echo "==> GET rate beside nginx: bench/server_load.sh $build $seconds"
  bash bench/server_load.sh "$build" "$seconds" | sed -n "/^==> results/,\$p"
fi
