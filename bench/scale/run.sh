#!/usr/bin/env bash
# Scale: "/query/order" time and the gateway's memory per cached order with
# 1k, 10k and 100k orders (placed through the gateway with wrk at the
# simulated front); checks that 10x the orders cost at most 12x the time.
#
#   bench/scale/run.sh                       # binaries from build/bin
#   BUILD_DIR=build-rel bench/scale/run.sh --steps 1000,10000
#
# Needs wrk (scripts/setup wrk).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v wrk >/dev/null || { echo "wrk is missing: scripts/setup wrk" >&2; exit 1; }
exec python3 "$here/scale.py" "$@"
