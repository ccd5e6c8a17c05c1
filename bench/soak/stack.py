"""Starts the gateway beside a trading front on loopback, for the load and fault
scripts of bench/ (soak, hostile, nginx, scale). Python 3 standard library only.

    stack = Stack(build_dir)            # picks free ports, writes config.xml
    stack.start_front()                 # front-sim as a child process
    stack.start_gateway()
    stack.wait_ready(10)
    code, answer = stack.post("/query/position", {})
    stack.rss_kib()                     # the gateway's VmRSS
    stack.stop()

A front of another kind (a fake one, or a proxy) is used by pointing the
gateway at `front_port` and starting it there instead of start_front().
"""

import atexit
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

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NOT_READY_ID = "1"
TIMEOUT_ID = "14"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def bin_dir(build_dir=None):
    build = build_dir or os.environ.get("BUILD_DIR") or os.path.join(ROOT, "build")
    if not os.path.isabs(build):
        build = os.path.join(ROOT, build)
    return os.path.join(build, "bin")


def rss_kib(pid):
    """VmRSS of a process in KiB, or None once it is gone."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def port_open(port, timeout=0.2):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout):
            return True
    except OSError:
        return False


class Stack:
    def __init__(self, build_dir=None, front_port=None, http_port=None, log_level="warn"):
        self.bin = bin_dir(build_dir)
        for exe in ("rest-gateway", "front-sim"):
            if not os.access(os.path.join(self.bin, exe), os.X_OK):
                raise SystemExit("%s/%s is missing: build it first" % (self.bin, exe))
        self.work = tempfile.mkdtemp(prefix="gateway-lab-")
        self.front_port = front_port or free_port()
        self.http_port = http_port or free_port()
        self.front = None
        self.gateway = None
        self.front_starts = 0
        self._write_config(log_level)
        # Children must not outlive an interrupted run (Ctrl-C, or `timeout`'s SIGTERM).
        atexit.register(self._kill_children)
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    def _kill_children(self):
        for proc in (self.gateway, self.front):
            if proc is not None and proc.poll() is None:
                proc.kill()
                proc.wait()

    def _write_config(self, level):
        with open(os.path.join(self.work, "config.xml"), "w") as f:
            f.write(
                '<configure>\n'
                '  <APP><item key="listenAddr" value="tcp://127.0.0.1:%d"/></APP>\n'
                '  <TradeAPI>\n'
                '    <item key="host" value="tcp://127.0.0.1:%d"/>\n'
                '    <item key="userID" value="demo"/>\n'
                '    <item key="passwd" value="demo"/>\n'
                '    <item key="accountID" value="DEMO001"/>\n'
                '  </TradeAPI>\n'
                '</configure>\n' % (self.http_port, self.front_port))
        # A file appender: the runs measure the gateway, not a terminal.
        with open(os.path.join(self.work, "log4cxx.xml"), "w") as f:
            f.write(
                '<?xml version="1.0" encoding="UTF-8"?>\n'
                '<log4j:configuration xmlns:log4j="http://jakarta.apache.org/log4j/">\n'
                '  <appender name="file" class="org.apache.log4j.FileAppender">\n'
                '    <param name="File" value="%s/gateway.log"/>\n'
                '    <param name="Encoding" value="ISO-8859-1"/>\n'
                '    <layout class="org.apache.log4j.PatternLayout">'
                '<param name="ConversionPattern" value="%%d %%p %%m%%n"/></layout>\n'
                '  </appender>\n'
                '  <root><priority value="%s"/><appender-ref ref="file"/></root>\n'
                '</log4j:configuration>\n' % (self.work, level))

    # ---- processes ----
    def start_front(self, port=None, extra=()):
        port = port or self.front_port
        log = open(os.path.join(self.work, "front-sim.log"), "ab")
        self.front = subprocess.Popen(
            [os.path.join(self.bin, "front-sim"), "--listen", "tcp://127.0.0.1:%d" % port, *extra],
            stdout=log, stderr=log)
        self.front_starts += 1
        deadline = time.monotonic() + 10
        while not port_open(port):
            if self.front.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("front-sim did not start on port %d" % port)
            time.sleep(0.02)
        return self.front

    def kill_front(self, sig=signal.SIGKILL):
        if self.front and self.front.poll() is None:
            self.front.send_signal(sig)
            try:
                self.front.wait(10)
            except subprocess.TimeoutExpired:
                self.front.kill()
                self.front.wait()
        self.front = None

    def start_gateway(self, cpu=None):
        cmd = [os.path.join(self.bin, "rest-gateway")]
        if cpu is not None:
            cmd = ["taskset", "-c", str(cpu)] + cmd
        self.gateway = subprocess.Popen(
            cmd, cwd=self.work,
            stdout=open(os.path.join(self.work, "gateway.out"), "wb"),
            stderr=open(os.path.join(self.work, "gateway.err"), "wb"))
        deadline = time.monotonic() + 10
        while not port_open(self.http_port):
            if self.gateway.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the gateway did not listen (see %s)" % self.work)
            time.sleep(0.02)
        return self.gateway

    def gateway_alive(self):
        return self.gateway is not None and self.gateway.poll() is None

    def rss_kib(self):
        return rss_kib(self.gateway.pid) if self.gateway else None

    def stop(self, keep_work=False):
        """Stops the gateway and the front; returns the gateway's exit code."""
        code = self.stop_gateway()
        self.kill_front(signal.SIGTERM)
        if not keep_work:
            shutil.rmtree(self.work, ignore_errors=True)
        return code

    def stop_gateway(self):
        """Stops the gateway with SIGINT (it logs out and exits 0); returns its exit code."""
        code = None
        if self.gateway:
            if self.gateway.poll() is None:
                self.gateway.send_signal(signal.SIGINT)
                try:
                    code = self.gateway.wait(20)
                except subprocess.TimeoutExpired:
                    self.gateway.kill()
                    code = self.gateway.wait()
            else:
                code = self.gateway.returncode
        self.gateway = None
        return code

    # ---- HTTP ----
    def connection(self, timeout=10):
        return http.client.HTTPConnection("127.0.0.1", self.http_port, timeout=timeout)

    def post(self, path, body, timeout=10, conn=None):
        """One POST; returns (status, parsed JSON or None, raw bytes). Raises on transport errors."""
        own = conn is None
        conn = conn or self.connection(timeout)
        try:
            data = body if isinstance(body, (bytes, str)) else json.dumps(body)
            conn.request("POST", path, data, {"Content-Type": "application/json"})
            resp = conn.getresponse()
            raw = resp.read()
            try:
                doc = json.loads(raw)
            except ValueError:
                doc = None
            return resp.status, doc, raw
        finally:
            if own:
                conn.close()

    def is_ready(self, timeout=2):
        try:
            _, doc, _ = self.post("/query/account", {}, timeout=timeout)
        except OSError:
            return False
        return isinstance(doc, dict) and "accounts" in doc

    def wait_not_ready(self, limit, step=0.01):
        """Seconds until an endpoint answers error_id 1, or None after `limit` seconds."""
        start = time.monotonic()
        while time.monotonic() - start < limit:
            try:
                _, doc, _ = self.post("/query/position", {}, timeout=2)
                if isinstance(doc, dict) and doc.get("error_id") == NOT_READY_ID:
                    return time.monotonic() - start
            except OSError:
                pass
            time.sleep(step)
        return None

    def wait_ready(self, limit, step=0.05):
        """Seconds until /query/account holds "accounts", or None after `limit` seconds."""
        start = time.monotonic()
        while time.monotonic() - start < limit:
            if self.is_ready():
                return time.monotonic() - start
            time.sleep(step)
        return None
