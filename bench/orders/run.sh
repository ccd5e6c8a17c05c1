#!/usr/bin/env bash
# Order entry with and without the journal, in one run: "/order/insert" and
# the operator listener's POST /orders (journalled before it is sent, a
# fresh client order id per request), one connection each, against the
# simulated front. Prints requests per second, p50 and p99 of each, and what
# the journal adds to the p50 (the goal: at most 0.100 ms).
#
#   bench/orders/run.sh                # 10 s per run, binaries from build/bin
#   DURATION=30 ROUNDS=3 BUILD_DIR=build-rel bench/orders/run.sh
#
# Needs wrk (Debian package wrk) and curl. The journal is on the disk of the
# temporary directory (JOURNAL_DIR moves it, e.g. to a tmpfs).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${BUILD_DIR:-$root/build}/bin
[[ "$bin" = /* ]] || bin=$root/$bin
duration=${DURATION:-10}
rounds=${ROUNDS:-2}
front_port=${FRONT_PORT:-19741}
http_port=${HTTP_PORT:-18741}
operator_port=${OPERATOR_PORT:-18742}

command -v wrk >/dev/null || { echo "wrk is missing: scripts/setup wrk" >&2; exit 1; }
for exe in rest-gateway front-sim; do
  [[ -x "$bin/$exe" ]] || { echo "$bin/$exe is missing: build it first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/gateway-orders-XXXXXX)
journal_dir=${JOURNAL_DIR:-$work}
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
  rm -f "$journal_dir"/bench-orders.db*
}
trap cleanup EXIT

source "$root/bench/lib/gateway-workdir.sh"
write_gateway_workdir "$work" "$http_port" "$front_port"
operator="<Operator><item key=\"listenAddr\" value=\"tcp://127.0.0.1:$operator_port\"/>"
operator+="<item key=\"journal\" value=\"$journal_dir/bench-orders.db\"/></Operator>"
sed -i "s#</configure>#$operator</configure>#" "$work/config.xml"

"$bin/front-sim" --listen "tcp://127.0.0.1:$front_port" >"$work/front-sim.log" 2>&1 &
pids+=($!)
(cd "$work" && exec "$bin/rest-gateway" >"$work/gateway.out" 2>"$work/gateway.err") &
pids+=($!)

for _ in $(seq 1 100); do
  curl -s -m 1 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$operator_port/health" 2>/dev/null | grep -q 200 && break
  sleep 0.1
done
curl -s -m 1 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$operator_port/health" | grep -q 200 ||
  { echo "the gateway did not become ready" >&2; exit 1; }

# A limit order far below the market: it rests, and each holds 1 HKD.
insert='{"exchange":"HKEX","symbol":"00700","side":"BUY","qty":1,"type":"Limit","price":1}'
printf '%-14s %6s %10s %10s %10s %10s %7s\n' request round "req/s" "p50 ms" "p99 ms" requests errors
run() {
  local name=$1 round=$2
  shift 2
  local line
  line=$("$@" | grep '^RESULT')
  read -r _ rps p50 p99 requests errors <<<"$line"
  printf '%-14s %6s %10s %10s %10s %10s %7s\n' "$name" "$round" "$rps" "$p50" "$p99" "$requests" "$errors" >&2
  echo "$p50"
}
insert_p50=()
journal_p50=()
for round in $(seq 1 "$rounds"); do
  insert_p50+=("$(WRK_BODY=$insert run /order/insert "$round" \
    wrk -t1 -c1 -d"${duration}s" -s "$root/bench/http/post.lua" "http://127.0.0.1:$http_port/order/insert")")
  journal_p50+=("$(WRK_PREFIX="r$round" run "POST /orders" "$round" \
    wrk -t1 -c1 -d"${duration}s" -s "$root/bench/orders/place.lua" "http://127.0.0.1:$operator_port/orders")")
done
# The fastest p50 of each, as the least disturbed by the rest of the machine.
best() { printf '%s\n' "$@" | sort -g | head -n1; }
a=$(best "${insert_p50[@]}")
b=$(best "${journal_p50[@]}")
added=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", b - a }')
echo "journal adds $added ms to the p50 (best of $rounds: /order/insert $a ms, POST /orders $b ms); goal: at most 0.100 ms"
awk -v d="$added" 'BEGIN { exit !(d <= 0.100) }' && echo PASS || echo FAIL
