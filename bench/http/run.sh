#!/usr/bin/env bash
# HTTP load on the gateway against the simulated front: "/query/position"
# (answered from the cache) at 5 and 50 connections, "/order/insert" (a round
# trip to the front) at 1 and 5 connections. Prints requests per second and
# the 50th and 99th percentile latency of each run.
#
#   bench/http/run.sh                # 10 s per run, binaries from build/bin
#   DURATION=30 BUILD_DIR=build-rel bench/http/run.sh
#
# Needs wrk (Debian package wrk: scripts/setup wrk) and curl.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${BUILD_DIR:-$root/build}/bin
[[ "$bin" = /* ]] || bin=$root/$bin
duration=${DURATION:-10}
front_port=${FRONT_PORT:-19731}
http_port=${HTTP_PORT:-18731}

command -v wrk >/dev/null || { echo "wrk is missing: scripts/setup wrk" >&2; exit 1; }
for exe in rest-gateway front-sim; do
  [[ -x "$bin/$exe" ]] || { echo "$bin/$exe is missing: build it first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/gateway-bench-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

source "$root/bench/lib/gateway-workdir.sh"
write_gateway_workdir "$work" "$http_port" "$front_port"

"$bin/front-sim" --listen "tcp://127.0.0.1:$front_port" >"$work/front-sim.log" 2>&1 &
pids+=($!)
(cd "$work" && exec "$bin/rest-gateway" >"$work/gateway.out" 2>"$work/gateway.err") &
pids+=($!)

url=http://127.0.0.1:$http_port
for _ in $(seq 1 100); do
  answer=$(curl -s -m 1 -X POST -d '{}' "$url/query/position" 2>/dev/null || true)
  [[ "$answer" == *'"positions"'* ]] && break
  sleep 0.1
done
[[ "$answer" == *'"positions"'* ]] || { echo "the gateway did not become ready" >&2; exit 1; }

# A limit order far below the market: it rests, and each holds 1 HKD.
insert='{"exchange":"HKEX","symbol":"00700","side":"BUY","qty":1,"type":"Limit","price":1}'

printf '%-16s %11s %10s %10s %10s %10s %7s\n' endpoint connections "req/s" "p50 ms" "p99 ms" requests errors
run() {
  local path=$1 connections=$2 body=$3 threads=$(( $2 < 2 ? $2 : 2 ))
  local line
  line=$(WRK_BODY=$body wrk -t"$threads" -c"$connections" -d"${duration}s" -s "$root/bench/http/post.lua" \
         "$url$path" | grep '^RESULT')
  read -r _ rps p50 p99 requests errors <<<"$line"
  printf '%-16s %11s %10s %10s %10s %10s %7s\n' "$path" "$connections" "$rps" "$p50" "$p99" "$requests" "$errors"
}
run /query/position 5 '{}'
run /query/position 50 '{}'
run /order/insert 1 "$insert"
run /order/insert 5 "$insert"
