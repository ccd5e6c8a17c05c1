#!/usr/bin/env bash
# The gateway beside nginx, both driven by wrk at the same concurrency, all on
# loopback and on the same 2 cores. nginx (one worker) answers every POST with
# a fixed 663-byte JSON document (body.json, the size of a position answer).
#
#   "/query/position", 50 connections: target gateway req/s >= 0.5 x nginx
#   "/order/insert", 1 connection:     target gateway p50 <= 5 x nginx p50
#
# Both are measured with the gateway unpinned, then with every thread of the
# gateway pinned to CPU 0 (taskset). Prints each run and the ratios; exits 1
# when a target is missed in the unpinned runs.
#
#   bench/nginx/run.sh                              # 10 s per run, build/bin
#   DURATION=20 BUILD_DIR=build-rel bench/nginx/run.sh
#
# Needs wrk and nginx-light: scripts/setup wrk nginx-light
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=${BUILD_DIR:-$root/build}/bin
[[ "$bin" = /* ]] || bin=$root/$bin
duration=${DURATION:-10}
nginx=${NGINX:-/usr/sbin/nginx}
lua=$root/bench/http/post.lua

command -v wrk >/dev/null || { echo "wrk is missing: scripts/setup wrk" >&2; exit 1; }
[[ -x "$nginx" ]] || { echo "nginx is missing: scripts/setup nginx-light" >&2; exit 1; }
for exe in rest-gateway front-sim; do
  [[ -x "$bin/$exe" ]] || { echo "$bin/$exe is missing: build it first" >&2; exit 1; }
done

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
front_port=$(free_port); http_port=$(free_port); nginx_port=$(free_port)

work=$(mktemp -d /tmp/gateway-nginx-XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

source "$root/bench/lib/gateway-workdir.sh"
write_gateway_workdir "$work" "$http_port" "$front_port"
python3 - "$here/nginx.conf.in" "$here/body.json" "$work" "$nginx_port" >"$work/nginx.conf" <<'PY'
import sys
conf, body, prefix, port = open(sys.argv[1]).read(), open(sys.argv[2]).read(), sys.argv[3], sys.argv[4]
sys.stdout.write(conf.replace("@PREFIX@", prefix).replace("@PORT@", port).replace("@BODY@", body))
PY

"$bin/front-sim" --listen "tcp://127.0.0.1:$front_port" >"$work/front-sim.log" 2>&1 &
pids+=($!)
(cd "$work" && exec "$bin/rest-gateway" >"$work/gateway.out" 2>"$work/gateway.err") &
gateway_pid=$!
pids+=($gateway_pid)
"$nginx" -p "$work" -c "$work/nginx.conf" -e "$work/error.log" >"$work/nginx.out" 2>&1 &
pids+=($!)

wait_for() {  # url key
  local answer=""
  for _ in $(seq 1 100); do
    answer=$(curl -s -m 1 -X POST -d '{}' "$1" 2>/dev/null || true)
    [[ "$answer" == *"$2"* ]] && return 0
    sleep 0.1
  done
  echo "$1 did not answer with $2 (logs in $work)" >&2; trap - EXIT; exit 1
}
gateway=http://127.0.0.1:$http_port
nginx_url=http://127.0.0.1:$nginx_port
wait_for "$gateway/query/position" '"positions"'
wait_for "$nginx_url/query/position" '"positions"'

insert='{"exchange":"HKEX","symbol":"00700","side":"BUY","qty":1,"type":"Limit","price":1}'
# run URL CONNECTIONS BODY -> "req/s p50 p99 requests errors"
run() {
  local threads=$(( $2 < 2 ? $2 : 2 )) line
  line=$(WRK_BODY=$3 wrk -t"$threads" -c"$2" -d"${duration}s" -s "$lua" "$1" | grep '^RESULT')
  echo "${line#RESULT }"
}
show() {  # label result
  local rps p50 p99 n err
  read -r rps p50 p99 n err <<<"$2"
  printf '%-40s %9s %9s %9s %9s %6s\n' "$1" "$rps" "$p50" "$p99" "$n" "$err"
}
ratio() { python3 -c "print('%.2f' % ($1 / $2))"; }
field() { echo "$1" | awk -v i="$2" '{print $i}'; }

printf '%-40s %9s %9s %9s %9s %6s\n' run "req/s" "p50 ms" "p99 ms" requests errors
ng_pos=$(run "$nginx_url/query/position" 50 '{}');           show "nginx /query/position c50" "$ng_pos"
gw_pos=$(run "$gateway/query/position" 50 '{}');             show "gateway /query/position c50" "$gw_pos"
ng_ins=$(run "$nginx_url/order/insert" 1 "$insert");         show "nginx /order/insert c1" "$ng_ins"
gw_ins=$(run "$gateway/order/insert" 1 "$insert");           show "gateway /order/insert c1" "$gw_ins"
taskset -a -p -c 0 "$gateway_pid" >/dev/null
gw_pos_pin=$(run "$gateway/query/position" 50 '{}');         show "gateway /query/position c50, CPU 0" "$gw_pos_pin"
gw_ins_pin=$(run "$gateway/order/insert" 1 "$insert");       show "gateway /order/insert c1, CPU 0" "$gw_ins_pin"

rps_ratio=$(ratio "$(field "$gw_pos" 1)" "$(field "$ng_pos" 1)")
rps_ratio_pin=$(ratio "$(field "$gw_pos_pin" 1)" "$(field "$ng_pos" 1)")
p50_ratio=$(ratio "$(field "$gw_ins" 2)" "$(field "$ng_ins" 2)")
p50_ratio_pin=$(ratio "$(field "$gw_ins_pin" 2)" "$(field "$ng_ins" 2)")
echo
echo "/query/position c50 req/s, gateway / nginx: $rps_ratio unpinned, $rps_ratio_pin pinned (target >= 0.5)"
echo "/order/insert c1 p50, gateway / nginx:      $p50_ratio unpinned, $p50_ratio_pin pinned (target <= 5)"
python3 -c "import sys; sys.exit(0 if $rps_ratio >= 0.5 and $p50_ratio <= 5 else 1)" \
  && echo "targets met" || { echo "target missed"; exit 1; }
