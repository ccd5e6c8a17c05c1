"""front-sim and rest-gateway as child processes, with the operator listener
switched on, for the checks that talk to a real gateway with the tools its
users run (promtool, third-party WebSocket and SSE clients). Python 3
standard library only.

    with OperatorStack(bin_dir) as stack:     # free ports, temporary working directory
        stack.wait_ready()                    # GET /health answers 200
        stack.post("/order/insert", {...})    # the main listener
        status, headers, body = stack.get("/metrics")   # the operator listener

Leaving the block (by an exception or a signal too) stops both processes
and removes the working directory. Waits are on conditions, each bounded.
"""

import http.client
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(condition, limit, what, step=0.02):
    """Calls condition() until it returns something true, for at most `limit` seconds."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %.0f s waiting for %s" % (limit, what))
        time.sleep(step)


class OperatorStack:
    def __init__(self, bin_dir, front_args=()):
        self.bin_dir = os.path.abspath(bin_dir)
        self.front_args = list(front_args)
        self.front_port = free_port()
        self.http_port = free_port()
        self.operator_port = free_port()
        self.work = tempfile.mkdtemp(prefix="operator-contract-")
        self.processes = []

    # ---- lifetime ----
    def __enter__(self):
        # A SIGTERM (CTest's time-out) unwinds through __exit__ as well.
        self.previous_term = signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
        try:
            self._write_config()
            self._start("front-sim", ["--listen", "tcp://127.0.0.1:%d" % self.front_port] + self.front_args)
            wait_until(lambda: self._port_open(self.front_port), 10, "front-sim to listen")
            self._start("rest-gateway", [])
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for proc in reversed(self.processes):
            if proc.poll() is None:
                proc.send_signal(signal.SIGINT)
        for proc in reversed(self.processes):
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if any(exc):
            self._show_logs()
        shutil.rmtree(self.work, ignore_errors=True)
        signal.signal(signal.SIGTERM, self.previous_term)
        return False

    def _start(self, name, args):
        with open(os.path.join(self.work, name + ".log"), "wb") as log:
            proc = subprocess.Popen([os.path.join(self.bin_dir, name)] + args, cwd=self.work,
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        self.processes.append(proc)

    def _show_logs(self):
        for name in ("front-sim.log", "rest-gateway.log"):
            path = os.path.join(self.work, name)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    tail = f.read()[-3000:]
                sys.stderr.write("---- %s (end) ----\n%s\n" % (name, tail.decode("utf-8", "replace")))

    def _write_config(self):
        with open(os.path.join(self.work, "config.xml"), "w") as f:
            f.write('<configure>\n'
                    '  <APP><item key="listenAddr" value="tcp://127.0.0.1:%d"/></APP>\n'
                    '  <TradeAPI>\n'
                    '    <item key="host" value="tcp://127.0.0.1:%d"/>\n'
                    '    <item key="userID" value="demo"/>\n'
                    '    <item key="passwd" value="demo"/>\n'
                    '    <item key="accountID" value="DEMO001"/>\n'
                    '  </TradeAPI>\n'
                    '  <Operator>\n'
                    '    <item key="listenAddr" value="tcp://127.0.0.1:%d"/>\n'
                    '    <item key="journal" value="orders.db"/>\n'
                    '  </Operator>\n'
                    '</configure>\n' % (self.http_port, self.front_port, self.operator_port))

    @staticmethod
    def _port_open(port):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return True
        except OSError:
            return False

    def check_alive(self):
        for proc in self.processes:
            if proc.poll() is not None:
                raise AssertionError("%s exited with %s" % (proc.args[0], proc.returncode))

    # ---- HTTP ----
    def get(self, path, headers=None):
        """GET on the operator listener: (status, headers as a dict with lower-case names, body bytes)."""
        conn = http.client.HTTPConnection("127.0.0.1", self.operator_port, timeout=10)
        try:
            conn.request("GET", path, headers=headers or {})
            resp = conn.getresponse()
            return resp.status, {k.lower(): v for k, v in resp.getheaders()}, resp.read()
        finally:
            conn.close()

    def post(self, path, body):
        """POST of a JSON body on the main listener; the answer parsed."""
        conn = http.client.HTTPConnection("127.0.0.1", self.http_port, timeout=10)
        try:
            conn.request("POST", path, json.dumps(body), {"Content-Type": "application/json"})
            return json.loads(conn.getresponse().read())
        finally:
            conn.close()

    def health(self):
        try:
            status, _, body = self.get("/health")
        except OSError:
            return None
        return json.loads(body) if status == 200 else None

    def wait_ready(self, limit=15):
        """Waits until GET /health answers 200; returns its body."""
        def ready():
            self.check_alive()
            return self.health()
        return wait_until(ready, limit, "GET /health to answer 200", step=0.05)

    def wait_cached_order(self, order_id, limit=10):
        """Waits until the gateway has the front's push of an order (asking the
        operator listener, so that the main listener's counters stay as the
        test left them)."""
        def cached():
            status, _, body = self.get("/orders/" + order_id)
            return json.loads(body) if status == 200 else None
        return wait_until(cached, limit, "order %s in the cache" % order_id)
