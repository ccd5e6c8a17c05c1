#!/usr/bin/env python3
"""Hostile HTTP clients against the gateway (beside front-sim, all on loopback):
100 idle connections, 50 clients that send headers and stall, requests that
announce a 2 GB body, a table of malformed requests, bodies of half a million
JSON values, and a burst of 50 concurrent "/query/account" requests that find
the account cache stale. Throughout, a probe keeps sending well-formed
requests (on one kept-alive connection and on fresh ones) that must all be
answered. Reports VmRSS before, during and after.

    bench/hostile/clients.py [--build-dir build-soak]

Exit 1 when a probe went unanswered, the gateway died, an oversized request
was not refused, a many-values body was not answered "Invalid Json String",
the account burst was not all answered or asked the front more than once, or
memory grew by more than --rss-limit MiB."""

import argparse
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "soak"))
from stack import Stack  # noqa: E402


def request(path, body, extra=b"", version=b"HTTP/1.1"):
    return (b"POST " + path + b" " + version + b"\r\nHost: x\r\n" + extra +
            b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)


DEEP = 150000  # under the 1 MiB body limit as an object, 300 KB as an array
# name, bytes sent on a fresh connection. The gateway may answer or close;
# it must neither crash nor hang nor stop serving others.
MALFORMED = [
    ("random binary", bytes(range(256)) * 8),
    ("NUL bytes", b"\0" * 4096),
    ("bare line feeds", b"POST /query/position HTTP/1.1\nContent-Length: 2\n\n{}"),
    ("no version", b"POST /query/position\r\n\r\n"),
    ("HTTP/9.9", request(b"/query/position", b"{}", version=b"HTTP/9.9")),
    ("space in path", b"POST /query/ position HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}"),
    ("header without colon", b"POST /query/position HTTP/1.1\r\nBroken header\r\nContent-Length: 2\r\n\r\n{}"),
    ("negative Content-Length", b"POST /query/position HTTP/1.1\r\nContent-Length: -5\r\n\r\n{}"),
    ("text Content-Length", b"POST /query/position HTTP/1.1\r\nContent-Length: abc\r\n\r\n{}"),
    ("20-digit Content-Length", b"POST /query/position HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n{}"),
    ("two Content-Lengths", b"POST /query/position HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 40\r\n\r\n{}"),
    ("bad chunk size", b"POST /query/position HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n"),
    ("huge chunk size", b"POST /query/position HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFF\r\n{}"),
    ("100 KB header line", b"POST /query/position HTTP/1.1\r\nX-Big: " + b"a" * 100000 + b"\r\n\r\n"),
    ("1 MB request line", b"POST /" + b"a" * 1000000 + b" HTTP/1.1\r\n\r\n"),
    ("20000 headers", b"POST /query/position HTTP/1.1\r\n" + b"X: y\r\n" * 20000 + b"\r\n"),
    ("body shorter than announced", b"POST /query/position HTTP/1.1\r\nContent-Length: 100\r\n\r\n{}"),
    ("invalid UTF-8 JSON", request(b"/order/insert", b'{"symbol":"\xff\xfe\xc0"}')),
    ("JSON nested %d deep" % DEEP, request(b"/query/position", b'{"a":' * DEEP + b"1" + b"}" * DEEP)),
    ("array nested %d deep" % DEEP, request(b"/order/insert", b"[" * DEEP + b"]" * DEEP)),
    ("1.5 MB body", request(b"/order/insert", b'{"symbol":"' + b"s" * 1500000 + b'"}')),
    ("900 KB string value", request(b"/order/insert", b'{"symbol":"' + b"s" * 900000 + b'"}')),
    ("GET with body", b"GET /query/position HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}"),
    ("unknown path", request(b"/../../etc/passwd", b"{}")),
    ("pipelined three", request(b"/query/position", b"{}") * 3),
    ("pipelined bad after good", request(b"/query/position", b"{}") + b"\x16\x03\x01garbage\r\n\r\n"),
    ("TLS hello", b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03" + b"\0" * 500),
]


# Just under the 1 MiB body limit: "[0,0,...,0]", 524,287 values.
MANY_VALUES = b"[" + b",".join([b"0"] * (512 * 1024 - 1)) + b"]"
# "/query/account" refreshes the cache from the front once it is older than
# this (the gateway's default); a little more, as the age counts whole seconds.
ACCOUNT_STALE_AFTER = 6.5


def exchange(port, data, wait=3.0):
    """Sends data, reads until close or `wait` seconds; returns (bytes read, how it ended)."""
    s = socket.create_connection(("127.0.0.1", port), timeout=wait)
    got = b""
    try:
        try:
            s.sendall(data)
        except OSError as e:
            return got, "send failed (%s)" % e.__class__.__name__
        s.settimeout(wait)
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return got, "closed"
            got += chunk
    except socket.timeout:
        return got, "open after %.0f s" % wait
    except ConnectionResetError:
        return got, "reset"
    finally:
        s.close()


class Probe(threading.Thread):
    """Well-formed requests every 50 ms: on one kept connection and on a fresh one each time."""

    def __init__(self, stack):
        super().__init__(daemon=True)
        self.stack = stack
        self.stop = threading.Event()
        self.ok = 0
        self.failed = []
        self.worst = 0.0

    def run(self):
        kept = self.stack.connection(timeout=5)
        while not self.stop.is_set():
            for conn in (kept, None):
                t0 = time.monotonic()
                try:
                    _, doc, raw = self.stack.post("/query/position", {}, timeout=5, conn=conn)
                    good = isinstance(doc, dict) and "positions" in doc
                except OSError as e:
                    good, raw = False, repr(e).encode()
                    if conn is kept:
                        kept.close()
                        kept = self.stack.connection(timeout=5)
                self.worst = max(self.worst, time.monotonic() - t0)
                if good:
                    self.ok += 1
                else:
                    self.failed.append((time.strftime("%H:%M:%S"), raw[:120]))
            self.stop.wait(0.05)
        kept.close()


def many_values(stack, count):
    """count bodies of MANY_VALUES, one after another on fresh connections.
    Returns (failures, seconds of each answer)."""
    failures, times = [], []
    for _ in range(count):
        t0 = time.monotonic()
        try:
            _, doc, raw = stack.post("/order/insert", MANY_VALUES, timeout=30)
        except OSError as e:
            failures.append("many-values body: %r" % e)
            continue
        times.append(time.monotonic() - t0)
        if not (isinstance(doc, dict) and doc.get("error_id") == "1001"
                and doc.get("error_msg") == "Invalid Json String"):
            failures.append("many-values body answered %r" % raw[:120])
    return failures, times


def account_queries_at_front(stack):
    """Account queries front-sim logged as received (INFO lines on its standard error)."""
    try:
        with open(os.path.join(stack.work, "front-sim.log"), "rb") as log:
            return sum(1 for line in log if b": account query 0x" in line)
    except OSError:
        return 0


def account_burst(stack, count):
    """count concurrent "/query/account" requests, each on a connection of its
    own opened beforehand, released together. Returns (answered with accounts,
    slowest seconds, account queries that reached the front)."""
    before = account_queries_at_front(stack)
    barrier = threading.Barrier(count)
    results = [None] * count

    def one(i):
        conn = stack.connection(timeout=30)
        try:
            conn.connect()
            barrier.wait(30)
            t0 = time.monotonic()
            _, doc, _ = stack.post("/query/account", {}, timeout=30, conn=conn)
            results[i] = (isinstance(doc, dict) and "accounts" in doc, time.monotonic() - t0)
        except (OSError, threading.BrokenBarrierError) as e:
            results[i] = (False, 0.0)
            print("  account request %d: %r" % (i, e))
        finally:
            conn.close()

    threads = [threading.Thread(target=one, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    answered = sum(1 for r in results if r and r[0])
    slowest = max((r[1] for r in results if r), default=0.0)
    return answered, slowest, account_queries_at_front(stack) - before


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build-dir", default=None)
    ap.add_argument("--idle", type=int, default=100)
    ap.add_argument("--stallers", type=int, default=50)
    ap.add_argument("--big", type=int, default=20, help="requests announcing 2 GB bodies")
    ap.add_argument("--many", type=int, default=20, help="bodies of half a million JSON values")
    ap.add_argument("--burst", type=int, default=50, help="concurrent /query/account with a stale cache")
    ap.add_argument("--rss-limit", type=float, default=64.0, help="allowed VmRSS growth, MiB")
    args = ap.parse_args()

    stack = Stack(args.build_dir)
    stack.start_front()
    stack.start_gateway()
    if stack.wait_ready(15) is None:
        print("FAIL: the gateway never became ready (logs in %s)" % stack.work)
        return 1
    last_account_query = time.monotonic()  # wait_ready asks "/query/account"
    port = stack.http_port
    failures = []
    rss = [("ready", stack.rss_kib())]
    probe = Probe(stack)
    probe.start()

    # 1. idle connections, and 2. clients that send headers (announcing a body) and stall.
    idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(args.idle)]
    stallers = []
    for i in range(args.stallers):
        s = socket.create_connection(("127.0.0.1", port))
        head = b"POST /order/insert HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n"
        s.sendall(head + (b"\r\n{" if i % 2 else b""))  # half stall in the headers, half in the body
        stallers.append(s)
    time.sleep(3)
    rss.append(("%d idle + %d stalled" % (args.idle, args.stallers), stack.rss_kib()))

    # 3. requests announcing 2 GB bodies, each followed by 1 MiB of body bytes.
    refused = 0
    for i in range(args.big):
        length = 2 * 1024 ** 3 + (i % 3)
        head = b"POST /order/insert HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % length
        got, how = exchange(port, head + b"x" * (1 << 20), wait=3)
        if how in ("closed", "reset") or how.startswith("send failed"):
            refused += 1
    rss.append(("after %d x 2 GB requests" % args.big, stack.rss_kib()))
    print("2 GB Content-Length: %d of %d connections closed by the gateway" % (refused, args.big))
    if refused != args.big:
        failures.append("%d of %d requests announcing 2 GB were not closed" % (args.big - refused, args.big))

    # 4. the table of malformed requests.
    print("\n%-30s %-18s %s" % ("malformed request", "outcome", "answer"))
    for name, data in MALFORMED:
        got, how = exchange(port, data)
        first = got.split(b"\r\n", 1)[0].decode("latin-1") if got else "-"
        ids = got.count(b'"error_id"')
        print("%-30s %-18s %s%s" % (name, how, first, " (%d error_id)" % ids if ids else ""))
        if not stack.gateway_alive():
            failures.append("the gateway died on %r" % name)
            break
    rss.append(("after the malformed table", stack.rss_kib()))

    # 5. bodies of half a million values, refused before any tree is built.
    bad, times = many_values(stack, args.many)
    failures += bad
    rss.append(("after %d many-values bodies" % args.many, stack.rss_kib()))
    if times:
        times.sort()
        print("\n%d bodies of %d JSON values (%d bytes): answered in %.1f ms median, %.1f ms slowest"
              % (len(times), MANY_VALUES.count(b",") + 1, len(MANY_VALUES),
                 times[len(times) // 2] * 1000, times[-1] * 1000))

    # 6. a burst of account requests that find the cache stale.
    if account_queries_at_front(stack) == 0:
        print("\naccount burst: front-sim logged no account query, not even at login; "
              "its log level hides them (a log4cxx.xml in %s?)" % os.getcwd())
        failures.append("account queries at the front cannot be counted")
    else:
        time.sleep(max(0.0, last_account_query + ACCOUNT_STALE_AFTER - time.monotonic()))
        answered, slowest, queries = account_burst(stack, args.burst)
        print("\n%d concurrent /query/account, cache stale: %d answered with accounts, slowest %.3f s; "
              "%d account quer%s reached the front" % (args.burst, answered, slowest, queries,
                                                       "y" if queries == 1 else "ies"))
        if answered != args.burst:
            failures.append("%d of %d account requests were not answered with accounts"
                            % (args.burst - answered, args.burst))
        if queries != 1:
            failures.append("the account burst asked the front %d times, not once" % queries)

    # Whether the gateway dropped the idle and stalled connections meanwhile (it may).
    def still_open(socks):
        n = 0
        for s in socks:
            s.setblocking(False)
            try:
                n += s.recv(1) != b""
            except BlockingIOError:
                n += 1
            except OSError:
                pass
        return n
    print("\nstill open at the end: %d of %d idle, %d of %d stalled" %
          (still_open(idle), len(idle), still_open(stallers), len(stallers)))
    for s in idle + stallers:
        s.close()
    time.sleep(2)
    probe.stop.set()
    probe.join(10)
    rss.append(("all hostile connections closed", stack.rss_kib()))

    print("\nVmRSS of the gateway:")
    for what, kib in rss:
        print("  %-34s %8s KiB" % (what, kib))
    print("probe: %d well-formed requests answered, %d not; slowest %.3f s" %
          (probe.ok, len(probe.failed), probe.worst))
    for when, what in probe.failed[:10]:
        print("  %s %r" % (when, what))
    if probe.failed:
        failures.append("%d well-formed requests were not answered" % len(probe.failed))
    if not stack.gateway_alive():
        failures.append("the gateway is not running")
    growth = (max(k for _, k in rss if k) - rss[0][1]) / 1024.0
    if growth > args.rss_limit:
        failures.append("VmRSS grew by %.1f MiB (limit %.0f)" % (growth, args.rss_limit))
    code = stack.stop(keep_work=bool(failures))
    if code != 0:
        failures.append("the gateway exited with %s on SIGINT" % code)
    for f in failures:
        print("FAIL: %s" % f)
    if failures:
        print("logs: %s" % stack.work)
    print("PASS" if not failures else "FAILED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
