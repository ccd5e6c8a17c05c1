#!/usr/bin/env python3
"""Scale: how "/query/order" (every order) and the gateway's memory grow with
the number of cached orders. Orders are placed through the gateway (wrk,
resting limit orders) up to each step; at each step the answer time of
"/query/order" {} is the median of several requests on a kept connection, and
the memory per order is the VmRSS growth over the orders added.

    bench/scale/run.sh [--steps 1000,10000,100000] [--build-dir build-soak]

Check: 10x more orders cost at most 12x the time (between consecutive steps).
The time compared is the fastest of the repeated requests: on a shared
2-core machine the median of a few requests moves by half between runs
(whether the gateway's worker shares a CPU with the client or another
process), while the fastest is the cost of the work itself. Both are printed.
Also reports how long a restarted gateway takes to load the last step's orders
from the front at login."""

import argparse
import math
import os
import signal
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(here), "soak"))
from stack import Stack  # noqa: E402

CONNECTIONS = 4


def all_orders(conn):
    """Raw answer of "/query/order" {} (not parsed: the timing is the gateway's)."""
    conn.request("POST", "/query/order", "{}", {"Content-Type": "application/json"})
    resp = conn.getresponse()
    raw = resp.read()
    if resp.status != 200 or not raw.startswith(b'{\n    "orders": ['):
        raise RuntimeError("bad answer: %r" % raw[:200])
    return raw


def insert(stack, n, first_id):
    """Places n orders with wrk (each thread stops after its share of answers;
    wrk itself runs until the newest order is cached, at most 600 s); returns
    the answers."""
    if n <= 0:
        return 0
    env = dict(os.environ, WRK_LIMIT=str(math.ceil(n / 2)))
    wrk = subprocess.Popen(["wrk", "-t2", "-c%d" % CONNECTIONS, "-d600s", "-s", os.path.join(here, "insert.lua"),
                            "http://127.0.0.1:%d/order/insert" % stack.http_port],
                           env=env, stdout=subprocess.PIPE, text=True)
    last_id = first_id + 2 * math.ceil(n / 2) - 1
    while wrk.poll() is None and not settle(stack, last_id, tries=20):
        pass
    wrk.send_signal(signal.SIGINT)  # wrk stops and prints its summary
    out = wrk.communicate(timeout=30)[0]
    return int(out.split("ANSWERS")[1].split()[0]) if "ANSWERS" in out else 0


def settle(stack, last_id, tries=200):
    """Waits until the push of the newest order has reached the cache (ids are SIM + 7 digits, in order)."""
    for _ in range(tries):
        _, doc, _ = stack.post("/query/order", {"order_id": "SIM%07d" % last_id})
        if isinstance(doc, dict) and "orders" in doc:
            return True
        time.sleep(0.05)
    return False


def time_query(stack, repeats):
    conn = stack.connection(timeout=120)
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        raw = all_orders(conn)
        times.append(time.perf_counter() - t0)
    conn.close()
    return statistics.median(times), min(times), raw.count(b'"order_id":'), len(raw)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--steps", default="1000,10000,100000")
    ap.add_argument("--build-dir", default=None)
    args = ap.parse_args()
    steps = [int(s) for s in args.steps.split(",")]

    stack = Stack(args.build_dir)
    stack.start_front()
    stack.start_gateway()
    if stack.wait_ready(15) is None:
        print("FAIL: the gateway never became ready")
        return 1
    base_count = 2  # the demo book: SIM0000001 and SIM0000002
    count, base_rss = base_count, stack.rss_kib()
    print("start: %d orders (the demo book), VmRSS %d KiB" % (count, base_rss))
    print("%8s %10s %11s %9s %11s %13s %14s %8s" % ("orders", "answer MB", "median ms", "min ms", "VmRSS KiB",
                                                   "bytes/order", "after query", "place s"))
    rows = []
    prev_count, prev_rss = base_count, base_rss
    for target in steps:
        t0 = time.monotonic()
        insert(stack, target - count, count + 1)
        time.sleep(0.5)  # the pushes of the last answers
        took = time.monotonic() - t0
        rss = stack.rss_kib()  # before any full answer was built: the caches only
        median, best, count, size = time_query(stack, 21)
        per_order = (rss - prev_rss) * 1024.0 / max(1, count - prev_count)
        rows.append((count, best, median))
        print("%8d %10.1f %11.1f %9.1f %11d %13.0f %14d %8.0f" %
              (count, size / 1e6, median * 1000, best * 1000, rss, per_order, stack.rss_kib(), took), flush=True)
        prev_count, prev_rss = count, rss
    per_order_all = (prev_rss - base_rss) * 1024.0 / max(1, prev_count - base_count)
    print("memory per cached order over the whole run: %.0f bytes" % per_order_all)

    failures = []
    for (n1, t1, m1), (n2, t2, m2) in zip(rows, rows[1:]):
        orders_ratio, time_ratio = n2 / n1, t2 / t1
        limit = 1.2 * orders_ratio
        print("%d -> %d orders (%.1fx): time %.1fx (limit %.1fx; medians %.1fx)" %
              (n1, n2, orders_ratio, time_ratio, limit, m2 / m1))
        if time_ratio > limit:
            failures.append("%d -> %d orders: time grew %.1fx" % (n1, n2, time_ratio))

    # A restart: the new gateway loads every order from the front at login.
    stack.stop_gateway()
    rss_before = None
    stack.start_gateway()
    ready = stack.wait_ready(120, step=0.1)
    if ready is None:
        failures.append("the restarted gateway did not become ready with %d orders at the front" % prev_count)
    else:
        rss_before = stack.rss_kib()
        print("restart with %d orders at the front: ready after %.1f s, VmRSS %d KiB: %.0f bytes per order "
              "(no full answer built yet)" % (prev_count, ready, rss_before,
                                              (rss_before - base_rss) * 1024.0 / (prev_count - base_count)))
    stack.stop()
    for f in failures:
        print("FAIL: %s" % f)
    print("PASS" if not failures else "FAILED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
