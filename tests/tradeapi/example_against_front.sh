#!/usr/bin/env bash
# The SDK example logs in to the simulated front and prints its account.
set -euo pipefail
bin=$1
port=$(( 20000 + RANDOM % 20000 ))
"$bin/front-sim" --listen "tcp://127.0.0.1:$port" 2>/dev/null &
front=$!
trap 'kill $front 2>/dev/null; wait $front 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done
out=$("$bin/sdk_login" 127.0.0.1 "$port" demo demo DEMO001 2>/dev/null)
echo "$out"
grep -q "^logged in as demo$" <<<"$out"
grep -q "^account DEMO001 base" <<<"$out"
grep -q "^disconnected (-4)$" <<<"$out"
