#!/usr/bin/env bash
# Load bench of the contest server against nginx, on loopback only.
#   bench/server_load.sh [BUILD_DIR] [SECONDS] [BASELINE_BUILD_DIR]
# Prepares a dataset (fixture images of 64x64, all 8701 unique tiles) and
# upload bodies, starts tilebreaker-server on 127.0.3.1:5000 (verification
# on, database durable before every answer; no bound on forged claims, as
# every upload here comes from one address and carries some) and nginx on 127.0.3.2:5000
# serving the server's table as a static file from a private prefix, then
# runs wrk against both: GET with one connection per request, and POST of
# the prepared uploads. Both serve GET with two threads (two connection
# loops; nginx's two workers on this two-core machine) and close after each
# answer. The GET runs alternate, server then nginx, in short rounds, so
# that other load on the machine falls on both alike: the ratio is that of
# all requests answered (the rounds' own ratios are shown beside it). The prepared uploads repeat, so once the table
# holds their records most claims are no improvement and need no scoring;
# a last run restarts the server on an empty database and posts bodies on
# tiles of their own, so that every upload carries fresh improvements that
# must all be scored. With BASELINE_BUILD_DIR (the build of another
# version, for a comparison), that build's server runs beside on 127.0.3.3
# from the same dataset and uploads: it takes its turn in each GET round,
# and its POST runs follow the server's. Stops everything it started and
# prints the rates.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-10}
baseline=${3:-}
server_addr=127.0.3.1
nginx_addr=127.0.3.2
baseline_addr=127.0.3.3
connections=16
threads=2
get_rounds=5
get_seconds=$(((seconds + get_rounds - 1) / get_rounds * 2))

for tool in wrk nginx sqlite3 curl; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)"; exit 1; }
done
for bin in tilebreaker-server server_load_bodies; do
  [[ -x $build/bin/$bin ]] || { echo "missing $build/bin/$bin: build first"; exit 1; }
done
[[ -z $baseline || -x $baseline/bin/tilebreaker-server ]] ||
  { echo "missing $baseline/bin/tilebreaker-server: build first"; exit 1; }

work=$(mktemp -d /tmp/tb-server-load.XXXXXX)
chmod 755 "$work"  # nginx's workers drop root and must read the table
server_pid="" nginx_pid="" baseline_pid=""
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [[ -n $baseline_pid ]] && kill "$baseline_pid" 2>/dev/null && wait "$baseline_pid" 2>/dev/null || true
  [[ -n $nginx_pid ]] && kill -QUIT "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "==> dataset and upload bodies in $work"
"$build/bin/server_load_bodies" --dataset "$work/dataset" --out "$work/bodies" \
  --make-dataset 64 --bodies 64 --legit 50 --forged 10
fresh_records=8
fresh_bodies=$((8701 / fresh_records))
"$build/bin/server_load_bodies" --dataset "$work/dataset" --out "$work/fresh" \
  --bodies "$fresh_bodies" --legit "$fresh_records" --forged 0 --fresh

# Starts a server (build, address, data folder, log); its pid in $started.
start_server() {
  "$1/bin/tilebreaker-server" --data "$3" --assets "$work/dataset" --listen "$2" \
    --forged-per-minute 0 >"$4" 2>&1 &
  started=$!
  for _ in $(seq 600); do
    curl -sf -o /dev/null "http://$2:5000/" && return 0
    kill -0 "$started" 2>/dev/null || { cat "$4"; exit 1; }
    sleep 0.1
  done
}
stop_server() {
  kill "$1"
  wait "$1" 2>/dev/null || true
}
# Seeds a server's table with one round of uploads, so the downloads carry
# records.
seed() {
  for f in "$work"/bodies/body_00{0..9}.bin; do
    curl -sf -o /dev/null -H "Uuid: BE0C0000-00000000-00000000-00000000" \
      -H "Content-Type: application/octet-stream" --data-binary "@$f" "http://$1:5000/"
  done
}

echo "==> tilebreaker-server on $server_addr:5000"
start_server "$build" "$server_addr" "$work/data" "$work/server.log"
server_pid=$started
seed "$server_addr"
if [[ -n $baseline ]]; then
  echo "==> baseline tilebreaker-server ($baseline) on $baseline_addr:5000"
  start_server "$baseline" "$baseline_addr" "$work/data_base" "$work/baseline.log"
  baseline_pid=$started
  seed "$baseline_addr"
  cmp <(curl -sf "http://$baseline_addr:5000/") <(curl -sf "http://$server_addr:5000/") ||
    { echo "the baseline serves another table"; exit 1; }
fi
mkdir -p "$work/static"
curl -sf -o "$work/static/table.bin" "http://$server_addr:5000/"
chmod 644 "$work/static/table.bin"
[[ $(stat -c %s "$work/static/table.bin") == 139216 ]] || { echo "bad table"; exit 1; }

echo "==> nginx on $nginx_addr:5000 (prefix $work/nginx)"
mkdir -p "$work/nginx/logs"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $work/nginx/client_body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen $nginx_addr:5000;
    location = / {
      root $work/static;
      default_type application/octet-stream;
      try_files /table.bin =404;
    }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
nginx_pid=$!
for _ in $(seq 100); do
  curl -sf -o /dev/null "http://$nginx_addr:5000/" && break
  sleep 0.1
done
cmp <(curl -sf "http://$nginx_addr:5000/") "$work/static/table.bin" || { echo "nginx serves other bytes"; exit 1; }

rate() { awk '/Requests\/sec/ {print $2}' "$1"; }
run() {  # name, output file, wrk args...
  local name=$1 out=$2; shift 2
  echo "==> $name"
  wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency "$@" | tee "$out"
}

requests() { awk '/requests in/ {print $1}' "$1"; }
sides="server nginx"
[[ -n $baseline ]] && sides="server baseline nginx"
get_s_total=0 get_n_total=0 get_b_total=0 round_ratios="" baseline_ratios=""
for r in $(seq "$get_rounds"); do
  for side in $sides; do
    addr=$server_addr
    [[ $side == nginx ]] && addr=$nginx_addr
    [[ $side == baseline ]] && addr=$baseline_addr
    wrk -t"$threads" -c"$connections" -d"${get_seconds}s" --latency -H "Connection: close" \
      "http://$addr:5000/" >"$work/get_${side}_$r.txt"
  done
  s=$(rate "$work/get_server_$r.txt") n=$(rate "$work/get_nginx_$r.txt")
  line="==> GET round $r of $get_rounds (${get_seconds} s each): server $s/s, nginx $n/s"
  round_ratios+=" $(awk -v s="$s" -v n="$n" 'BEGIN { printf "%.2f", s / n }')"
  get_s_total=$((get_s_total + $(requests "$work/get_server_$r.txt")))
  get_n_total=$((get_n_total + $(requests "$work/get_nginx_$r.txt")))
  if [[ -n $baseline ]]; then
    b=$(rate "$work/get_baseline_$r.txt")
    line+=", baseline $b/s"
    baseline_ratios+=" $(awk -v s="$b" -v n="$n" 'BEGIN { printf "%.2f", s / n }')"
    get_b_total=$((get_b_total + $(requests "$work/get_baseline_$r.txt")))
  fi
  echo "$line"
done
echo "==> GET tilebreaker-server, last round"
cat "$work/get_server_$get_rounds.txt"
echo "==> GET nginx, last round"
cat "$work/get_nginx_$get_rounds.txt"
run "POST tilebreaker-server" "$work/post_server.txt" \
  -s bench/server_upload.lua "http://$server_addr:5000/" -- "$work/bodies" 64
stop_server "$server_pid"
server_pid=""
if [[ -n $baseline ]]; then
  run "POST baseline tilebreaker-server" "$work/post_baseline.txt" \
    -s bench/server_upload.lua "http://$baseline_addr:5000/" -- "$work/bodies" 64
  stop_server "$baseline_pid"
  baseline_pid=""
fi
read -r uploads accepted rejected < <(sqlite3 -separator ' ' "$work/data/contest.sqlite" \
  "SELECT count(*), total(accepted), total(rejected) FROM uploads")

# wrk's rate counts the bodies' repeats once they are used up; the rate of
# the uploads whose every claim was new is taken from the server's log
# (first to last such answer).
fresh_rate() {
  awk -v want="accepted=$fresh_records " '
    index($0, want) && / POST 200 / {
      split(substr($1, 12, 12), t, ":"); s = t[1] * 3600 + t[2] * 60 + t[3]
      if (n == 0) first = s; last = s; n++
    }
    END { if (n > 1 && last > first) printf "%.1f (%d uploads)", (n - 1) / (last - first), n; else print "n/a" }
  ' "$1"
}
# Short, so that the bodies are not used up (each is new only once).
fresh_seconds=2
fresh_run() {  # name, build, address, data folder, log
  echo "==> $1 again, on an empty database"
  start_server "$2" "$3" "$4" "$5"
  local pid=$started
  wrk -t"$threads" -c"$connections" -d"${fresh_seconds}s" --latency \
    -s bench/server_upload.lua "http://$3:5000/" -- "$work/fresh" "$fresh_bodies" |
    tee "$work/post_fresh_$(basename "$4").txt"
  stop_server "$pid"
}
fresh_run tilebreaker-server "$build" "$server_addr" "$work/data_fresh" "$work/server_fresh.log"
read -r fresh_uploads fresh_accepted < <(sqlite3 -separator ' ' "$work/data_fresh/contest.sqlite" \
  "SELECT count(*), total(accepted) FROM uploads")
post_f=$(fresh_rate "$work/server_fresh.log")
if [[ -n $baseline ]]; then
  fresh_run "baseline tilebreaker-server" "$baseline" "$baseline_addr" "$work/data_base_fresh" \
    "$work/baseline_fresh.log"
  post_bf=$(fresh_rate "$work/baseline_fresh.log")
fi
get_time=$((get_rounds * get_seconds))
get_s=$(awk -v r="$get_s_total" -v t="$get_time" 'BEGIN { printf "%.0f", r / t }')
get_n=$(awk -v r="$get_n_total" -v t="$get_time" 'BEGIN { printf "%.0f", r / t }')
get_errors=$(cat "$work"/get_*_*.txt | awk '/Socket errors|Non-2xx/' | sort | uniq -c)
post_s=$(rate "$work/post_server.txt")
non2xx=$(awk '/Non-2xx/ {print $5}' "$work/post_server.txt")
log_lines=$(wc -l <"$work/server.log")

echo
echo "==> results ($threads wrk threads, $connections connections, one request per connection;" \
  "GET: $get_rounds alternating rounds of $get_seconds s each; POST: $seconds s)"
printf '%-28s %12s\n' "GET tilebreaker-server" "$get_s/s"
printf '%-28s %12s\n' "GET nginx (static file)" "$nginx_addr: $get_n/s"
awk -v s="$get_s_total" -v n="$get_n_total" -v rr="$round_ratios" \
  'BEGIN { printf "%-28s %11.2f   (rounds:%s)\n", "GET ratio server/nginx", s / n, rr }'
[[ -n $get_errors ]] && echo "GET errors reported by wrk:" && echo "$get_errors"
printf '%-28s %12s\n' "POST tilebreaker-server" "$post_s/s"
printf '%-28s %12s\n' "POST fresh improvements" "$post_f/s"
printf '%-28s %12s\n' "POST answers not 200" "${non2xx:-0}"
if [[ -n $baseline ]]; then
  get_b=$(awk -v r="$get_b_total" -v t="$get_time" 'BEGIN { printf "%.0f", r / t }')
  echo "baseline ($baseline), in the same rounds:"
  printf '%-28s %12s\n' "GET baseline" "$get_b/s"
  awk -v s="$get_b_total" -v n="$get_n_total" -v rr="$baseline_ratios" \
    'BEGIN { printf "%-28s %11.2f   (rounds:%s)\n", "GET ratio baseline/nginx", s / n, rr }'
  printf '%-28s %12s\n' "POST baseline" "$(rate "$work/post_baseline.txt")/s"
  printf '%-28s %12s\n' "POST fresh, baseline" "$post_bf/s"
  base_non2xx=$(awk '/Non-2xx/ {print $5}' "$work/post_baseline.txt")
  printf '%-28s %12s\n' "POST baseline not 200" "${base_non2xx:-0}"
fi
echo "database after the run: $uploads uploads stored, $accepted records accepted, $rejected rejected"
echo "fresh run: $fresh_uploads uploads, $fresh_accepted records accepted (each scored;" \
  "$fresh_records per upload while the $fresh_bodies bodies last)"
echo "server log lines: $log_lines"
