#!/usr/bin/env bash
# The SDK example logs in to the simulated front and prints its account.
set -euo pipefail
bin=$1
log=$(mktemp)
# Port 0: the front takes a free port and names it in its first line, so
# that no other test running beside this one can hold it.
"$bin/front-sim" --listen "tcp://127.0.0.1:0" 2>"$log" &
front=$!
trap 'kill $front 2>/dev/null; wait $front 2>/dev/null || true; rm -f "$log"' EXIT
port=""
for _ in $(seq 100); do
  port=$(sed -n 's#.*front-sim listening on tcp://127.0.0.1:\([0-9]*\).*#\1#p' "$log")
  [[ -n "$port" ]] && break
  kill -0 "$front" 2>/dev/null || { echo "front-sim exited:"; cat "$log"; exit 1; }
  sleep 0.1
done
[[ -n "$port" ]] || { echo "front-sim did not start listening"; cat "$log"; exit 1; }
out=$("$bin/sdk_login" 127.0.0.1 "$port" demo demo DEMO001 2>/dev/null)
echo "$out"
grep -q "^logged in as demo$" <<<"$out"
grep -q "^account DEMO001 base" <<<"$out"
grep -q "^disconnected (-4)$" <<<"$out"
