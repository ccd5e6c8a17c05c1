#!/usr/bin/env python3
"""Event fan-out: the gateway's event stream with 50 subscribers (half
WebSocket, half Server-Sent Events) while the simulated front pushes about
10,000 records a second, and "/query/position" throughput at 50 connections
with and without those subscribers, in one run.

    bench/events/run.sh [--pushes 10000] [--ws 25] [--sse 25] [--seconds 10]
                        [--build-dir build-rel]

Load: front-sim's market activity fills resting orders at pushes/3 fills a
second; each fill is three pushes (trade, order, position) and so three
events. The resting orders (BUY 20 at 0.1, far under the market) are placed
through the gateway beforehand; each fills in about three or four parts.

Phases, one after the other on the same gateway:
  bare      no subscriber, no query load: CPU per event of the stream alone
  without   wrk, 50 connections on "/query/position", no subscriber
  fanout    the subscribers attached (resuming after the last event, so no
            snapshot), no query load: delivery latency, CPU per event
  with      wrk as in "without", subscribers attached
The subscribers then read up to the last event and their sequences are
checked.

Delivery latency: from the event's "time" member to the moment its bytes came
out of a subscriber's read(). The gateway stamps "time" when it publishes the
event, on the thread that has just taken the front's push off the wire and
updated its cache, so the stamp is the push's receipt to within that step.
The stamp has millisecond resolution and is truncated: each figure is an
upper bound, at most 1 ms above the true value (the lower bound is printed
beside it). Both clocks are this machine's CLOCK_REALTIME.

CPU per event: the gateway's utime+stime (/proc/PID/stat) over a phase
divided by the events it published in it (gateway_events_total).

Targets: p99 delivery (upper bound, "fanout" phase) at most 5 ms; no event
lost, repeated or replaced by a snapshot, no subscriber disconnected; query
throughput with subscribers at least 0.8 x without. Exits 1 when one is
missed or the load was not reached."""

import argparse
import json
import os
import re
import signal
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(here), "soak"))
from stack import Stack, free_port  # noqa: E402

# A BUY far under the market rests; at 0.1 each holds 2 HKD of the demo
# account's 1,000,000.
RESTING_ORDER = '{"exchange":"HKEX","symbol":"00700","side":"BUY","qty":20,"type":"Limit","price":0.1}'
PUSHES_PER_FILL = 3
# Fills per order of 20 (parts of 2 to 10 units), measured on front-sim;
# a little under, so that the book does not run dry.
FILLS_PER_ORDER = 3.3
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
# POSTs the body of WRK_BODY; prints a RESULT line at the end.
POST_LUA = os.path.join(os.path.dirname(here), "http", "post.lua")


class OperatorStack(Stack):
    """The load scripts' stack, with the operator listener switched on."""

    def __init__(self, build_dir):
        self.operator_port = free_port()
        super().__init__(build_dir)

    def _write_config(self, level):
        super()._write_config(level)
        path = os.path.join(self.work, "config.xml")
        with open(path) as f:
            text = f.read()
        operator = ('  <Operator>\n'
                    '    <item key="listenAddr" value="tcp://127.0.0.1:%d"/>\n'
                    '  </Operator>\n' % self.operator_port)
        with open(path, "w") as f:
            f.write(text.replace("</configure>", operator + "</configure>"))

    def operator_get(self, path):
        import http.client
        conn = http.client.HTTPConnection("127.0.0.1", self.operator_port, timeout=10)
        try:
            conn.request("GET", path)
            resp = conn.getresponse()
            return resp.status, resp.read()
        finally:
            conn.close()

    def health(self):
        status, body = self.operator_get("/health")
        return status, json.loads(body)

    def metric_sum(self, family):
        """The sum of every sample of a counter or gauge family."""
        _, text = self.operator_get("/metrics")
        pattern = re.compile(r"^%s(?:\{[^}]*\})? (\S+)$" % re.escape(family), re.M)
        return sum(float(v) for v in pattern.findall(text.decode()))


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS  # utime, stime


class Sample:
    """CPU and events published at a moment."""

    def __init__(self, stack):
        self.time = time.monotonic()
        self.cpu = cpu_seconds(stack.gateway.pid)
        self.events = stack.metric_sum("gateway_events_total")

    def per_event_us(self, end):
        events = end.events - self.events
        return (end.cpu - self.cpu) * 1e6 / events if events else float("nan")

    def events_per_second(self, end):
        return (end.events - self.events) / (end.time - self.time)


def place_book(stack, orders):
    """Places about `orders` resting orders with wrk at 4 connections, until the
    gateway has cached that many more orders (at most 300 s); returns how many
    it cached."""
    cached = lambda: stack.health()[1]["cache"]["orders"]
    first = cached()
    env = dict(os.environ, WRK_BODY=RESTING_ORDER)
    wrk = subprocess.Popen(["wrk", "-t2", "-c4", "-d300s", "-s", POST_LUA,
                            "http://127.0.0.1:%d/order/insert" % stack.http_port],
                           env=env, stdout=subprocess.DEVNULL)
    try:
        while wrk.poll() is None and cached() - first < orders:
            time.sleep(0.2)
    finally:
        wrk.send_signal(signal.SIGINT)  # wrk stops at once
        wrk.wait(30)
    return cached() - first


def query_load(stack, seconds):
    """wrk on "/query/position", 50 connections: (req/s, p50 ms, p99 ms, errors)."""
    env = dict(os.environ, WRK_BODY="{}")
    out = subprocess.run(["wrk", "-t2", "-c50", "-d%ds" % seconds, "-s", POST_LUA,
                          "http://127.0.0.1:%d/query/position" % stack.http_port],
                         env=env, stdout=subprocess.PIPE, text=True, check=True).stdout
    line = [l for l in out.splitlines() if l.startswith("RESULT")][0].split()
    return float(line[1]), float(line[2]), float(line[3]), int(line[5])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--pushes", type=float, default=10000, help="front pushes per second (default 10000)")
    ap.add_argument("--ws", type=int, default=25, help="WebSocket subscribers (default 25)")
    ap.add_argument("--sse", type=int, default=25, help="SSE subscribers (default 25)")
    ap.add_argument("--seconds", type=int, default=10, help="length of each measured phase (default 10)")
    ap.add_argument("--build-dir", default=None)
    ap.add_argument("--perf", metavar="FILE", help="record the gateway with perf record -g during the fanout phase")
    args = ap.parse_args()

    stack = OperatorStack(args.build_dir)
    reader = os.path.join(stack.bin, "event_fanout_subscribers")
    if not os.access(reader, os.X_OK):
        raise SystemExit("%s is missing: build the target event_fanout_subscribers (GATEWAY_BUILD_BENCH=ON)" % reader)
    fills = args.pushes / PUSHES_PER_FILL
    stack.start_front(extra=["--activity", "%.0f" % fills])
    stack.start_gateway()
    if stack.wait_ready(15) is None:
        print("FAIL: the gateway never became ready (see %s)" % stack.work)
        return 1

    # Enough resting orders for every phase and the steps between them, and
    # for the fills while they are placed.
    run_seconds = 4 * args.seconds + 15
    orders = int(1.5 * run_seconds * fills / FILLS_PER_ORDER)
    t0 = time.monotonic()
    placed = place_book(stack, orders)
    print("book: %d orders placed in %.1f s (activity at %.0f fills/s, %.0f pushes/s)"
          % (placed, time.monotonic() - t0, fills, fills * PUSHES_PER_FILL), flush=True)
    time.sleep(1)  # the last inserts' pushes

    failures = []
    rates = {}
    cpu_per_event = {}

    begin = Sample(stack)
    time.sleep(max(2, args.seconds // 2))
    end = Sample(stack)
    rates["bare"] = begin.events_per_second(end)
    cpu_per_event["bare"] = begin.per_event_us(end)

    begin = Sample(stack)
    without = query_load(stack, args.seconds)
    end = Sample(stack)
    rates["without"] = begin.events_per_second(end)

    _, health = stack.health()
    since = health["event_seq"]
    subscribers = subprocess.Popen([reader, "--port", str(stack.operator_port), "--ws", str(args.ws),
                                    "--sse", str(args.sse), "--since", str(since)],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        if subscribers.stdout.readline().strip() != "connected":
            print("FAIL: the subscribers could not connect")
            return 1
        reader_cpu0 = cpu_seconds(subscribers.pid)
        time.sleep(1)  # the events since `since`, replayed, are not measured

        def command(text):
            subscribers.stdin.write(text + "\n")
            subscribers.stdin.flush()

        command("phase fanout")
        begin = Sample(stack)
        if args.perf:
            subprocess.run(["perf", "record", "-q", "-g", "-o", args.perf, "-p", str(stack.gateway.pid), "--",
                            "sleep", str(args.seconds)], check=True)
        else:
            time.sleep(args.seconds)
        end = Sample(stack)
        rates["fanout"] = begin.events_per_second(end)
        cpu_per_event["fanout"] = begin.per_event_us(end)
        reader_cpu = (cpu_seconds(subscribers.pid) - reader_cpu0) / (end.time - begin.time)

        command("phase with")
        begin = Sample(stack)
        with_subs = query_load(stack, args.seconds)
        end = Sample(stack)
        rates["with"] = begin.events_per_second(end)
        command("phase idle")

        _, health = stack.health()
        last = health["event_seq"]
        command("finish %d" % last)
        report = json.loads(subscribers.stdout.readline())
        subscribers.wait(30)
    finally:
        if subscribers.poll() is None:
            subscribers.kill()
            subscribers.wait()
    dropped = stack.metric_sum("gateway_event_subscribers_dropped_total")
    stack.stop()

    # ---- report ----
    print()
    print("phase      events/s  gateway CPU per event")
    for phase in ("bare", "without", "fanout", "with"):
        cpu = "%.1f us" % cpu_per_event[phase] if phase in cpu_per_event else ""
        print("%-9s %9.0f  %s" % (phase, rates[phase], cpu))
    print("subscriber reader process: %.0f%% of a CPU during fanout" % (100 * reader_cpu))
    print()
    print("delivery latency, push received by the gateway (event time) -> event read by a subscriber;")
    print("upper bound (the stamp is truncated to ms; the true value is at most 1 ms lower):")
    print("%-7s %-4s %9s %9s %9s %9s %9s" % ("phase", "kind", "events", "p50 ms", "p99 ms", "p99.9 ms", "max ms"))
    for phase in ("fanout", "with"):
        for kind in ("ws", "sse", "all"):
            h = report["phases"][phase][kind]
            print("%-7s %-4s %9d %9.2f %9.2f %9.2f %9.2f" % (phase, kind, h["events"], h["p50_us"] / 1000,
                                                            h["p99_us"] / 1000, h["p999_us"] / 1000,
                                                            h["max_us"] / 1000))
    fan = report["phases"]["fanout"]["all"]
    p50, p99 = fan["p50_us"] / 1000, fan["p99_us"] / 1000
    print("fanout p50 %.2f ms (true value %.2f..%.2f), p99 %.2f ms (true value %.2f..%.2f)"
          % (p50, max(0, p50 - 1), p50, p99, max(0, p99 - 1), p99))

    lost = sum(s["missing"] + max(0, last - s["last"]) for s in report["subscribers"])
    repeated = sum(s["repeated"] for s in report["subscribers"])
    snapshots = sum(s["snapshots"] for s in report["subscribers"])
    broken = sum(s["malformed"] + s["id_mismatch"] for s in report["subscribers"])
    closed = [s["kind"] + ": " + s["end"] for s in report["subscribers"] if not s["open"]]
    delivered = sum(s["events"] for s in report["subscribers"])
    print()
    print("sequence: %d events delivered to %d subscribers (seq %d..%d), lost %d, repeated %d, snapshots %d, "
          "malformed %d, disconnected %d (gateway counted %d dropped)"
          % (delivered, len(report["subscribers"]), since + 1, last, lost, repeated, snapshots, broken,
             len(closed), dropped))
    ratio = with_subs[0] / without[0]
    print()
    print("/query/position, 50 connections   req/s     p50 ms   p99 ms  errors")
    print("  without subscribers          %9.0f %9.3f %8.3f %7d" % without)
    print("  with %2d subscribers           %9.0f %9.3f %8.3f %7d" % ((args.ws + args.sse,) + with_subs))
    print("  ratio with / without: %.2f" % ratio)

    for phase, rate in rates.items():
        if rate < 0.9 * args.pushes:
            failures.append("the load was not reached: %.0f events/s in phase %s, wanted %.0f"
                            % (rate, phase, args.pushes))
    if p99 > 5:
        failures.append("p99 delivery %.2f ms > 5 ms" % p99)
    if lost or repeated or snapshots or broken or closed or dropped:
        failures.append("the stream was not whole: lost %d, repeated %d, snapshots %d, malformed %d, closed %s"
                        % (lost, repeated, snapshots, broken, closed))
    if with_subs[3] or without[3]:
        failures.append("wrk counted errors")
    if ratio < 0.8:
        failures.append("query throughput with subscribers %.2f x without (< 0.8)" % ratio)
    print()
    for f in failures:
        print("FAIL: %s" % f)
    print("targets met" if not failures else "target missed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
