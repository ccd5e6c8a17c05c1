#!/usr/bin/env python3
"""A hostile trading front on loopback. The gateway connects to it; on each
connection it sends one kind of bad input -- garbage bytes, frame lengths out
of range, a frame that never completes, message bodies whose items run past
the end or are shorter than their record, declared uncompressed lengths of
4 GB for every compression method, 64 MiB on bodies of a few bytes, random
QuickLZ blocks -- holds the connection a moment and closes it; the gateway
reconnects 5 s later. Then a real front-sim takes over the port and the
session must recover.

Last, a logged-in session is fed hostile bodies: front-sim moves behind a
relay that passes its frames on and slips ten 64 MiB zlib bodies in between,
each declaring 0xFFFFFFFF items over zeros. The gateway must drop them and
carry on: answer a query and an order that goes to the front and back.

    bench/hostile/front.py [--build-dir build-soak] [--only NAME]

Checks: the gateway stays up and answers HTTP (not ready, error_id 1) during
every case, its VmRSS stays below --rss-limit MiB above the start, and it is
ready again within --ready-limit s after front-sim started; in the session
phase its VmRSS stays below --session-rss-limit MiB, every body is refused
(one WARN line each), the relayed connection is never dropped and the
session answers afterwards. Exit 1 otherwise."""

import argparse
import os
import random
import select
import socket
import struct
import sys
import threading
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "soak"))
from stack import Stack, free_port  # noqa: E402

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


SESSION_CASE = "ten 64 MiB zlib bodies in a row, each declaring 0xFFFFFFFF items"
INSERT = {"clord_id": "hostile-1", "exchange": "HKEX", "symbol": "00700", "side": "BUY", "qty": "100",
          "type": "Limit", "price": "300"}


def huge_count_bodies(n):
    """n frames, each a 64 MiB order push of zeros whose header declares 0xFFFFFFFF items (zlib, method 5)."""
    data = message(PUSH_ORDER, [], count=0xFFFFFFFF)
    data += b"\0" * ((64 << 20) - len(data))
    one = compressed(5, len(data), zlib.compress(data, 9))
    return [one] * n


class InjectingRelay:
    """Relays the gateway's connection to a real front; frames queued with inject()
    go to the gateway between two of the front's frames."""

    def __init__(self, port, upstream_port):
        self.upstream_port = upstream_port
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(4)
        self.connections = 0
        self.sent = 0
        self._pending = []
        self._lock = threading.Lock()
        self._stop = threading.Event()
        threading.Thread(target=self._accept, daemon=True).start()

    def inject(self, frames):
        with self._lock:
            self._pending.extend(frames)

    def close(self):
        self._stop.set()
        self.sock.close()

    def _accept(self):
        while not self._stop.is_set():
            try:
                gw, _ = self.sock.accept()
                up = socket.create_connection(("127.0.0.1", self.upstream_port))
            except OSError:
                return
            self.connections += 1
            threading.Thread(target=self._up, args=(gw, up), daemon=True).start()
            threading.Thread(target=self._down, args=(up, gw), daemon=True).start()

    def _up(self, gw, up):
        try:
            while True:
                data = gw.recv(65536)
                if not data:
                    break
                up.sendall(data)
        except OSError:
            pass
        finally:
            up.close()

    def _down(self, up, gw):
        buf = b""
        try:
            while not self._stop.is_set():
                if select.select([up], [], [], 0.05)[0]:
                    data = up.recv(65536)
                    if not data:
                        break
                    buf += data
                    whole = 0
                    while len(buf) - whole >= 10:
                        n = struct.unpack(">I", buf[whole:whole + 4])[0]
                        if len(buf) - whole < n:
                            break
                        whole += n
                    if whole:
                        gw.sendall(buf[:whole])
                        buf = buf[whole:]
                with self._lock:
                    pending, self._pending = self._pending, []
                for f in pending:
                    gw.sendall(f)  # blocks while the gateway holds its reading back
                    self.sent += 1
        except OSError:
            pass
        finally:
            gw.close()


def peak_rss(stack, stop, out):
    while not stop.is_set():
        rss = stack.rss_kib()
        if rss:
            out[0] = max(out[0], rss)
        time.sleep(0.005)


def count_in_log(stack, text):
    try:
        with open(os.path.join(stack.work, "gateway.log"), "rb") as f:
            return f.read().count(text)
    except OSError:
        return 0


def session_phase(stack, args, failures):
    """Moves front-sim behind an injecting relay, waits for the session, feeds it the bodies."""
    stack.kill_front()
    upstream = free_port()
    stack.start_front(port=upstream)
    relay = InjectingRelay(stack.front_port, upstream)
    try:
        took = stack.wait_ready(args.ready_limit + 10)
        if took is None:
            failures.append("the session through the relay never became ready")
            return
        bodies = huge_count_bodies(10)
        rss_before = stack.rss_kib()
        peak = [rss_before or 0]
        stop = threading.Event()
        sampler = threading.Thread(target=peak_rss, args=(stack, stop, peak), daemon=True)
        sampler.start()
        started = time.monotonic()
        relay.inject(bodies)
        refused_text = b"declares 4294967295 items"
        deadline = time.monotonic() + 60
        while count_in_log(stack, refused_text) < len(bodies) and stack.gateway_alive() and time.monotonic() < deadline:
            time.sleep(0.02)
        took_all = time.monotonic() - started
        stop.set()
        sampler.join()
        refused = count_in_log(stack, refused_text)
        alive = stack.gateway_alive()
        ready = alive and stack.is_ready()
        order = None
        if alive:
            try:
                _, doc, _ = stack.post("/order/insert", INSERT, timeout=10)
                order = doc.get("error_id") if isinstance(doc, dict) else None
            except OSError as e:
                order = "no answer (%s)" % e.__class__.__name__
        rss_after = stack.rss_kib()
        print("\nsession: %s" % SESSION_CASE)
        print("  relayed %d of %d bodies, %d refused (WARN lines) in %.2f s; relayed connections: %d" %
              (relay.sent, len(bodies), refused, took_all, relay.connections))
        print("  VmRSS: %s KiB before, %s KiB at the peak, %s KiB after" % (rss_before, peak[0], rss_after))
        print("  afterwards: /query/account %s, /order/insert error_id %s" %
              ("answers the account" if ready else "NOT READY", order))
        if not alive:
            failures.append("the gateway died on %r (exit %s)" % (SESSION_CASE, stack.gateway.returncode))
        if refused != len(bodies):
            failures.append("%d of %d bodies were refused" % (refused, len(bodies)))
        if relay.connections != 1:
            failures.append("the session was dropped: %d relayed connections" % relay.connections)
        if not ready or order != "0":
            failures.append("the session did not go on (query ready: %s, order: %s)" % (ready, order))
        if peak[0] / 1024.0 > args.session_rss_limit:
            failures.append("%r: VmRSS reached %.1f MiB" % (SESSION_CASE, peak[0] / 1024.0))
    finally:
        relay.close()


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
    ap.add_argument("--session-rss-limit", type=float, default=300.0,
                    help="VmRSS the gateway must stay under while a session is fed the 64 MiB bodies, MiB")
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
        elif not args.only or args.only in SESSION_CASE:
            session_phase(stack, args, failures)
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
