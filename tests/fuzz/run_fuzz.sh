#!/usr/bin/env bash
# Builds the fuzz targets with clang-14 (libFuzzer, ASan, UBSan) in
# build-fuzz, replays each target's seed corpus (tests/fuzz/corpus/<target>)
# and then fuzzes each target for a bounded time. New inputs go to a
# scratch corpus, never into the repository. Fails on any finding; the
# input that caused it is left in build-fuzz/findings.
#   tests/fuzz/run_fuzz.sh [seconds per target, default 20] [target...]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-20}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(record_table_fuzz uuid_text_fuzz last_tile_fuzz image_load_fuzz sheet_load_fuzz sync_answer_fuzz
           server_review_fuzz server_request_fuzz http_framing_fuzz dataset_archive_fuzz)
fi
build=build-fuzz

# The project's warning flags are tuned for GCC; clang's -Wconversion also
# warns about sign conversions, which GCC's does not for C++.
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -Wno-sign-conversion -Wno-unknown-warning-option" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DTB_FUZZ=ON -DTB_BUILD_GUI=OFF -DTB_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >"$build/fuzz-build.log" 2>&1 ||
  { tail -60 "$build/fuzz-build.log"; echo "FAIL: fuzz targets do not build"; exit 1; }

# Scratch files (uuid.txt, last, images, the server's database and its
# 74 MB dataset) on tmpfs when there is one with room: far more runs per
# second. Containers often give /dev/shm only 64 MB.
if [[ -d /dev/shm && -w /dev/shm ]] &&
  (($(df -Pk /dev/shm | awk 'NR == 2 {print $4}') > 1024 * 1024)); then
  export TMPDIR=/dev/shm
fi
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1
findings="$build/findings"
mkdir -p "$findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for t in "${targets[@]}"; do
  seeds="tests/fuzz/corpus/$t"
  bin="$build/bin/$t"
  mkdir -p "$scratch/$t"
  # Record tables and answers carrying one are 139,216 bytes and more.
  maxlen=4096
  [[ $t == record_table_fuzz || $t == sync_answer_fuzz ]] && maxlen=140000
  [[ $t == dataset_archive_fuzz ]] && maxlen=8192
  common=(-max_len="$maxlen" -timeout=30 -rss_limit_mb=3072 -artifact_prefix="$findings/$t-")
  echo "==> $t: replaying $(ls "$seeds" | wc -l) seeds"
  "$bin" "${common[@]}" -runs=0 "$seeds" >"$scratch/$t.replay.log" 2>&1 ||
    { tail -40 "$scratch/$t.replay.log"; echo "FAIL: $t on its seeds"; exit 1; }
  echo "==> $t: fuzzing ${seconds}s"
  "$bin" "${common[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    "$scratch/$t" "$seeds" >"$scratch/$t.log" 2>&1 ||
    { tail -60 "$scratch/$t.log"; echo "FAIL: $t found a problem (input in $findings)"; exit 1; }
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$scratch/$t.log" | grep -o '[0-9]*$')
  echo "    $t: $runs executions, no findings"
done
