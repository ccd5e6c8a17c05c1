#!/usr/bin/env bash
# Soak: the gateway against the simulated front under a steady mixed load
# (queries from a few threads, inserts, modifies and cancels from one more)
# while the front goes away N times: most losses are cuts of every connection
# by a relay between gateway and front (the front process lives on), every
# 5th is a kill (SIGKILL or SIGTERM, in turn) and restart of front-sim.
#
# Checks: the gateway never crashes and exits 0 on SIGINT; it is ready again
# (/query/account answers "accounts") within 6 s after each return of the
# front; every answer is well-formed JSON with status 200 and an error id the
# endpoint may give (1 not ready, 14 time-out, or the front's refusals of an
# order it no longer knows) -- a connection reset or a time-out on a request
# counts as wrong; VmRSS at the end is within 10% of its level after the
# first minute. Prints a summary, exits 1 when a check fails.
#
#   bench/soak/run.sh                    # 100 losses, about 12 minutes
#   bench/soak/run.sh --drops 20         # quick check (no memory check under 60 s)
#   BUILD_DIR=build-rel bench/soak/run.sh --help
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/soak.py" "$@"
