#!/usr/bin/env bash
# Event fan-out: 50 subscribers of the operator listener's event stream (half
# WebSocket, half Server-Sent Events) while the simulated front pushes 10,000
# records a second; delivery latency p50 and p99, events lost, the gateway's
# CPU per event, and "/query/position" throughput at 50 connections with and
# without the subscribers, in one run (fanout.py tells how each is measured).
#
#   bench/events/run.sh                          # binaries from build/bin
#   BUILD_DIR=build-rel bench/events/run.sh --seconds 20
#
# Needs wrk (scripts/setup wrk) and the target event_fanout_subscribers
# (built with the benchmarks, GATEWAY_BUILD_BENCH=ON).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v wrk >/dev/null || { echo "wrk is missing: scripts/setup wrk" >&2; exit 1; }
exec python3 "$here/fanout.py" "$@"
