#!/usr/bin/env python3
"""Soak: the gateway under a steady mixed load while its trading front goes
away again and again. See run.sh for the checks."""

import argparse
import collections
import json
import os
import random
import signal
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from proxy import CuttableProxy  # noqa: E402
from stack import Stack, free_port  # noqa: E402

READY_LIMIT = 6.0

INSERT = {"exchange": "HKEX", "symbol": "00700", "side": "BUY", "qty": 1, "type": "Limit", "price": 1}
# Which error ids each order endpoint may answer while the front comes and goes:
# success, not ready, time-out, and the refusals the front gives when an order
# it no longer knows (after a restart) or has finished is modified or cancelled.
ORDER_IDS = {
    "/order/insert": {"0", "1", "14", "20201"},
    "/order/modify": {"0", "1", "14", "20107", "20203", "20204"},
    "/order/cancel": {"0", "1", "14", "3002", "3007", "20203", "20204"},
}
QUERIES = [
    ("/query/position", {}, "positions"),
    ("/query/order", {"order_id": "SIM0000002"}, "orders"),
    ("/query/trade", {"exchange": "HKEX"}, "trades"),
    ("/query/account", {"currency": "HKD"}, "accounts"),
    ("/query/order", {}, "orders"),
]


def judge(path, status, doc, list_key=None):
    """None when the answer is one the gateway may give, else why it is wrong."""
    if status != 200:
        return "status %d" % status
    if not isinstance(doc, dict):
        return "malformed JSON"
    if path.startswith("/order/"):
        eid = doc.get("error_id")
        if eid not in ORDER_IDS[path]:
            return "unexpected error_id %r" % eid
        if eid == "0" and not doc.get("order_id"):
            return "success without order_id"
        return None
    if "error_id" in doc:
        return None if doc["error_id"] == "1" else "unexpected error_id %r" % doc["error_id"]
    return None if list_key in doc else "answer without %r" % list_key


class Load:
    """Client threads on kept-alive connections; counts every answer by path and error id."""

    def __init__(self, stack, threads, insert_interval, max_inserts, deadline):
        self.stack = stack
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.counts = collections.Counter()
        self.wrong = []
        self.inserts = 0
        self.insert_interval = insert_interval
        self.max_inserts = max_inserts
        self.deadline = deadline
        self.threads = [threading.Thread(target=self._queries, args=(i,), daemon=True) for i in range(threads)]
        self.threads.append(threading.Thread(target=self._orders, daemon=True))

    def start(self):
        for t in self.threads:
            t.start()

    def finish(self):
        self.stop.set()
        for t in self.threads:
            t.join(15)

    def _running(self):
        return not self.stop.is_set() and time.monotonic() < self.deadline

    def _call(self, conn, path, body, list_key=None):
        """Returns (connection to use next, answer or None)."""
        try:
            status, doc, raw = self.stack.post(path, body, conn=conn)
        except (OSError, Exception) as e:  # reset, closed, time-out: all wrong on a well-formed request
            self._record(path, "transport", "%s: %s" % (path, type(e).__name__ + " " + str(e)))
            conn.close()
            return self.stack.connection(), None
        reason = judge(path, status, doc, list_key)
        eid = doc.get("error_id", "list") if isinstance(doc, dict) else "?"
        self._record(path, eid, reason and "%s: %s: %r" % (path, reason, raw[:200]))
        return conn, doc

    def _record(self, path, key, wrong):
        with self.lock:
            self.counts[(path, key)] += 1
            if wrong:
                self.wrong.append((time.strftime("%H:%M:%S"), wrong))

    def _queries(self, seed):
        rnd = random.Random(seed)
        conn = self.stack.connection()
        while self._running():
            path, body, key = rnd.choice(QUERIES)
            conn, _ = self._call(conn, path, body, key)
        conn.close()

    def _orders(self):
        conn = self.stack.connection()
        next_insert = 0.0
        while self._running():
            if self.inserts >= self.max_inserts:
                break  # an idle kept connection would be closed by the gateway after a while
            if time.monotonic() < next_insert:
                time.sleep(0.05)
                continue
            next_insert = time.monotonic() + self.insert_interval
            self.inserts += 1
            conn, doc = self._call(conn, "/order/insert", dict(INSERT, clord_id="soak-%d" % self.inserts))
            if not doc or doc.get("error_id") != "0":
                continue
            oid = doc["order_id"]
            conn, _ = self._call(conn, "/order/modify", {"order_id": oid, "price": 2, "qty": 2})
            time.sleep(0.05)  # the push that makes the order known to the gateway
            conn, _ = self._call(conn, "/order/cancel", {"order_id": oid})
        conn.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--drops", type=int, default=100, help="connection losses (default 100)")
    ap.add_argument("--restart-every", type=int, default=5,
                    help="every Nth loss is a kill and restart of the front process (default 5)")
    ap.add_argument("--down", type=float, default=1.0, help="seconds the killed front stays down")
    ap.add_argument("--hold", type=float, default=1.5, help="seconds of ready service between losses")
    ap.add_argument("--threads", type=int, default=3, help="query threads (one more sends orders)")
    ap.add_argument("--baseline-after", type=float, default=60.0, help="seconds before the memory baseline")
    ap.add_argument("--build-dir", default=None)
    args = ap.parse_args()

    stack = Stack(args.build_dir)
    front_port = free_port()  # the front-sim process; the gateway talks to the proxy
    proxy = CuttableProxy(stack.front_port, front_port)
    proxy.start()
    stack.start_front(front_port)
    stack.start_gateway()
    first = stack.wait_ready(15)
    if first is None:
        print("FAIL: the gateway never became ready (logs in %s)" % stack.work)
        return 1

    started = time.monotonic()
    load = Load(stack, args.threads, insert_interval=0.5, max_inserts=args.drops * 20,
                deadline=started + args.drops * 30 + 120)
    load.start()

    failures = []
    ready_times = []
    restarts = 0
    rss_base = rss_base_at = None
    rss_max = 0
    for i in range(1, args.drops + 1):
        if not stack.gateway_alive():
            failures.append("gateway died before loss %d (exit %s)" % (i, stack.gateway.returncode))
            break
        if i % args.restart_every == 0:
            stack.kill_front(signal.SIGKILL if restarts % 2 == 0 else signal.SIGTERM)
            time.sleep(args.down)
            stack.start_front(front_port)
            restarts += 1
            kind = "restart"
        else:
            proxy.cut()
            kind = "cut"
        back = time.monotonic()
        if stack.wait_not_ready(3) is None:
            failures.append("loss %d (%s): the gateway still answered as ready 3 s later" % (i, kind))
        ready = stack.wait_ready(READY_LIMIT + 10)
        ready = None if ready is None else time.monotonic() - back  # counted from the front's return
        ready_times.append(ready)
        if ready is None or ready > READY_LIMIT:
            failures.append("loss %d (%s): ready after %s s" % (i, kind, "never" if ready is None else "%.2f" % ready))
        rss = stack.rss_kib() or 0
        rss_max = max(rss_max, rss)
        if rss_base is None and time.monotonic() - started >= args.baseline_after:
            rss_base, rss_base_at = rss, time.monotonic() - started
        print("loss %3d %-7s ready after %5.2f s  VmRSS %6d KiB" % (i, kind, ready or -1, rss), flush=True)
        time.sleep(max(0.0, args.hold - (time.monotonic() - back - (ready or 0))))
    load.finish()
    rss_end = stack.rss_kib()
    elapsed = time.monotonic() - started
    alive = stack.gateway_alive()
    exit_code = stack.stop(keep_work=True)
    proxy.stop()

    print("\n== soak summary ==")
    print("run %.0f s, %d losses (%d process restarts), %d orders inserted" %
          (elapsed, len(ready_times), restarts, load.inserts))
    ok_times = [t for t in ready_times if t is not None]
    if ok_times:
        print("ready again after a loss: min %.2f s, max %.2f s (limit %.0f s)" %
              (min(ok_times), max(ok_times), READY_LIMIT))
    print("answers by endpoint and error id (list = a query answered with its list):")
    for (path, eid), n in sorted(load.counts.items()):
        print("  %-16s %-10s %8d" % (path, eid, n))
    print("wrong answers: %d" % len(load.wrong))
    for when, what in load.wrong[:20]:
        print("  %s %s" % (when, what))
    if not alive:
        failures.append("the gateway is not running at the end")
    if exit_code != 0:
        failures.append("the gateway exited with %s on SIGINT" % exit_code)
    if load.wrong:
        failures.append("%d wrong answers" % len(load.wrong))
    if rss_base:
        growth = (rss_end - rss_base) / rss_base
        print("VmRSS: %d KiB after %.0f s, %d KiB at the end (%+.1f%%), max %d KiB" %
              (rss_base, rss_base_at, rss_end, growth * 100, rss_max))
        if abs(growth) > 0.10:
            failures.append("VmRSS changed by %+.1f%% since the first minute" % (growth * 100))
    else:
        print("VmRSS at the end: %s KiB (run shorter than %.0f s: no memory check)" % (rss_end, args.baseline_after))
    print("logs: %s" % stack.work)
    for f in failures:
        print("FAIL: %s" % f)
    print("PASS" if not failures else "FAILED (%d checks)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
