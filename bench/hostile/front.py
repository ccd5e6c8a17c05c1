#!/usr/bin/env python3
"""A hostile trading front on loopback. The gateway connects to it; on each
connection it sends one kind of bad input -- garbage bytes, frame lengths out
of range, a frame that never completes, message bodies whose items run past
the end or are shorter than their record, declared uncompressed lengths of
4 GB for every compression method, 64 MiB on bodies of a few bytes, random
QuickLZ blocks -- holds the connection a moment and closes it; the gateway
reconnects 5 s later. Then a real front-sim takes over the port and the
session must recover.

    bench/hostile/front.py [--build-dir build-soak] [--only NAME]

Checks: the gateway stays up and answers HTTP (not ready, error_id 1) during
every case, its VmRSS stays below --rss-limit MiB above the start, and it is
ready again within --ready-limit s after front-sim started. Exit 1 otherwise."""

import argparse
import os
import random
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "soak"))
from stack import Stack  # noqa: E402

MAX_FRAME = 4194304
RSP_USER_LOGIN = 0x100001
RSP_ORDER_INSERT = 0x100005
RSP_QRY_ORDER = 0x100053
RSP_QRY_ACCOUNT = 0x100105
PUSH_ORDER = 0x100030
PUSH_TRADE = 0x100031

rnd = random.Random(7)


def noise(n):
    return bytes(rnd.getrandbits(8) for _ in range(n))


def frame(body, method=0, kind=0, length=None):
    length = len(body) + 10 if length is None else length
    return struct.pack(">IIBB", length & 0xFFFFFFFF, 0, kind, (method << 2) & 0x1C) + body


def message(msg_id, items, count=None, rid=0, last=b"L"):
    """A message body: 32-byte header, request id word, items given as (type, declared length, payload)."""
    raw = b"".join(struct.pack("<HH", t, n & 0xFFFF) + p for t, n, p in items)
    count = len(items) if count is None else count
    head = struct.pack("<I4sqBcHIII", 1, b"\0" * 4, rid, 1, last, 0, count & 0xFFFFFFFF, 4 + len(raw), msg_id)
    return head + struct.pack("<I", rid) + raw


def compressed(method, declared, data):
    return frame(struct.pack("<I", declared & 0xFFFFFFFF) + data, method=method)


def quicklz_blocks(n):
    out = []
    for i in range(n):
        flag = rnd.choice([0x01, 0x03, 0x47, 0x4D, 0x00, 0x02, 0xFF])  # compressed / long-header / level bits
        size = rnd.choice([3, 9, 100, 4096, 70000])
        if flag & 0x02:
            hdr = struct.pack("<BII", flag, rnd.choice([9, size + 9, 0xFFFFFFFF]), rnd.choice([size, 0x7FFFFFFF]))
        else:
            hdr = struct.pack("<BBB", flag, rnd.getrandbits(8), rnd.getrandbits(8))
        out.append(compressed(4, rnd.choice([1, size, 65536, 1 << 20]), hdr + noise(size)))
    return out


# name -> list of byte strings sent in turn on one connection
CASES = [
    ("garbage bytes", [noise(65536), noise(1000)]),
    ("frame lengths out of range",
     [frame(b"x" * 20, length=n) + noise(50) for n in (0, 1, 9, MAX_FRAME + 1, 0x7FFFFFFF, 0xFFFFFFFF)]),
    ("frame of 4 MiB never completed", [frame(b"", length=MAX_FRAME) + noise(2 * 1024 * 1024)]),
    ("heartbeats with odd fields", [frame(b"", kind=1) * 200, frame(noise(64), kind=1), frame(b"", kind=0)]),
    ("items past the end", [
        frame(message(PUSH_ORDER, [(1, 65535, noise(100))])),
        frame(message(RSP_QRY_ORDER, [(1, 200, noise(200))], count=1000000)),
        frame(message(RSP_USER_LOGIN, [(1, 132, noise(132))], count=2)[:-2] + b"\x01"),
        frame(message(PUSH_TRADE, [])[:20]),                   # body shorter than its header
        frame(message(RSP_QRY_ACCOUNT, [(1, 60000, noise(10))], count=0xFFFFFFFF)),
    ]),
    ("records shorter than their type", [
        frame(message(PUSH_ORDER, [(1, 4, noise(4))])),
        frame(message(PUSH_TRADE, [(1, 0, b"")])),
        frame(message(RSP_USER_LOGIN, [(1, 1, b"\0")])),
        frame(message(RSP_ORDER_INSERT, [(1, 3, b"abc"), (26, 2, b"zz")], rid=5)),
        frame(message(RSP_QRY_ACCOUNT, [(1, 10, noise(10)), (10, 1, b"a")])),
    ]),
    ("unknown message ids", [frame(message(mid, [(rnd.randrange(400), 50, noise(50))]))
                             for mid in (0, 0xFFFFFFFF, 0x100000, 0x7FFFFFFF, 0x200085)]),
    ("4 GB declared, every method", [compressed(m, 0xFFFFFFFF, noise(300)) for m in range(1, 7)] +
     [compressed(m, 0xFFFFFFF0, b"") for m in range(1, 7)] + [compressed(7, 100, noise(100))]),
    ("2 GB and 0 declared", [compressed(m, n, noise(300)) for m in (1, 3, 4, 6) for n in (0x80000000, 0)]),
    # The largest length accepted, on bodies of a few bytes: the room is
    # reserved for each but must not become resident.
    ("64 MiB declared, tiny bodies", [compressed(m, 64 << 20, noise(10)) for m in range(1, 7) for _ in range(20)]),
    ("random QuickLZ blocks", quicklz_blocks(300)),
    ("random zlib and LZO bodies", [compressed(m, 4096, noise(500)) for m in (1, 3, 5, 6) for _ in range(20)]),
]


class HostileFront:
    def __init__(self, port):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(4)
        self.sock.settimeout(20)

    def serve(self, payloads, hold):
        """Waits for the gateway, sends the payloads, holds, closes. False when it never came."""
        try:
            conn, _ = self.sock.accept()
        except socket.timeout:
            return False
        stop = threading.Event()
        drain = threading.Thread(target=self._drain, args=(conn, stop), daemon=True)
        drain.start()
        try:
            for p in payloads:
                conn.sendall(p)
                time.sleep(0.01)
            time.sleep(hold)
        except OSError:
            pass  # the gateway may hang up first
        finally:
            stop.set()
            conn.close()
        return True

    @staticmethod
    def _drain(conn, stop):
        conn.settimeout(0.2)
        while not stop.is_set():
            try:
                if not conn.recv(65536):
                    return
            except socket.timeout:
                continue
            except OSError:
                return

    def close(self):
        self.sock.close()


def not_ready_answer(stack):
    try:
        _, doc, _ = stack.post("/query/position", {}, timeout=5)
    except OSError as e:
        return "no answer (%s)" % e.__class__.__name__
    return None if isinstance(doc, dict) and doc.get("error_id") == "1" else "unexpected %r" % doc


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build-dir", default=None)
    ap.add_argument("--only", default=None, help="run the cases whose name contains this text")
    ap.add_argument("--hold", type=float, default=1.0, help="seconds a hostile connection stays open")
    ap.add_argument("--rss-limit", type=float, default=64.0, help="allowed VmRSS growth, MiB")
    ap.add_argument("--ready-limit", type=float, default=6.0)
    args = ap.parse_args()

    stack = Stack(args.build_dir)
    fake = HostileFront(stack.front_port)
    stack.start_gateway()
    time.sleep(0.3)
    rss0 = stack.rss_kib()
    failures = []
    print("%-34s %-10s %10s  %s" % ("case", "connected", "VmRSS KiB", "HTTP meanwhile"))
    for name, payloads in CASES:
        if args.only and args.only not in name:
            continue
        came = fake.serve(payloads, args.hold)
        alive = stack.gateway_alive()
        http = not_ready_answer(stack) if alive else "gateway gone"
        rss = stack.rss_kib()
        print("%-34s %-10s %10s  %s" % (name, "yes" if came else "NO", rss, http or "error_id 1, as expected"),
              flush=True)
        if not alive:
            failures.append("the gateway died on %r (exit %s)" % (name, stack.gateway.returncode))
            break
        if not came:
            failures.append("the gateway did not reconnect for %r" % name)
        if http:
            failures.append("%r: HTTP %s" % (name, http))
        if rss and rss0 and (rss - rss0) / 1024.0 > args.rss_limit:
            failures.append("%r: VmRSS grew by %.1f MiB" % (name, (rss - rss0) / 1024.0))
    fake.close()

    if stack.gateway_alive():
        stack.start_front()
        took = stack.wait_ready(args.ready_limit + 10)
        print("\nfront-sim took over: the gateway was ready after %s" %
              ("%.2f s" % took if took is not None else "-- never"))
        if took is None or took > args.ready_limit:
            failures.append("not ready within %.0f s after front-sim started" % args.ready_limit)
    rss1 = stack.rss_kib()
    print("VmRSS: %s KiB at start, %s KiB at the end" % (rss0, rss1))
    code = stack.stop(keep_work=True)
    if code != 0:
        failures.append("the gateway exited with %s on SIGINT" % code)
    log = os.path.join(stack.work, "gateway.log")
    if os.path.exists(log):
        with open(log, "rb") as f:
            lines = f.read().count(b"\n")
        print("gateway log: %d lines (%s)" % (lines, log))
    for f in failures:
        print("FAIL: %s" % f)
    print("PASS" if not failures else "FAILED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
