"""The real executables for the browser tests: front-sim and rest-gateway
from the build's bin/, on free loopback ports, each logging to a file of
its own in a temporary working directory."""

import os
import re
import signal
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request

# A generous bound on every wait for a process: the CI machine runs three
# builds on two cores.
START_SECONDS = 30


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_for(condition, what, seconds=START_SECONDS):
    """Polls `condition` until it holds; AssertionError naming `what` when it
    does not within `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        if condition():
            return
        if time.monotonic() > deadline:
            raise AssertionError(f'{what}: not within {seconds} s')
        time.sleep(0.05)


class Process:
    """One executable; its standard error is copied to `<workdir>/<name>.log`
    line by line, so that a test can wait for a line and read the log after
    a failure."""

    def __init__(self, name, argv, workdir):
        self.name = name
        self.argv = argv
        self.workdir = workdir
        self.log_path = os.path.join(workdir, f'{name}.log')
        self.process = None
        self._lines = []
        self._changed = threading.Condition()

    def start(self):
        self._lines = []
        self.process = subprocess.Popen(self.argv, cwd=self.workdir, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        threading.Thread(target=self._copy, args=(self.process.stderr,), daemon=True).start()

    def _copy(self, stream):
        with stream, open(self.log_path, 'ab') as log:
            for line in stream:
                log.write(line)
                log.flush()
                with self._changed:
                    self._lines.append(line.decode('utf-8', 'replace'))
                    self._changed.notify_all()

    def wait_for_line(self, pattern, seconds=START_SECONDS):
        found = re.compile(pattern)
        deadline = time.monotonic() + seconds
        with self._changed:
            while not any(found.search(line) for line in self._lines):
                if self.process.poll() is not None:
                    raise AssertionError(f'{self.name} exited with {self.process.returncode}:\n{self.log_tail()}')
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f'{self.name} did not log /{pattern}/ within {seconds} s:\n{self.log_tail()}')
                self._changed.wait(min(left, 0.5))

    def stop(self):
        """SIGTERM, as an operator stops it; a kill if it does not end."""
        if self.process is None or self.process.poll() is not None:
            return
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def log_tail(self, lines=40):
        try:
            with open(self.log_path, 'rb') as log:
                text = log.read().decode('gbk', 'replace')
        except OSError:
            return ''
        return '\n'.join(text.splitlines()[-lines:])


class FrontSim(Process):
    def __init__(self, bin_dir, workdir, port, activity):
        super().__init__('front-sim', [os.path.join(bin_dir, 'front-sim'), '--listen', f'tcp://127.0.0.1:{port}',
                                       '--activity', str(activity), '--seed', '7'], workdir)
        self.port = port

    def start(self):
        super().start()
        self.wait_for_line(r'listening on')


class Gateway(Process):
    """rest-gateway with the operator listener on loopback, `token` or none."""

    def __init__(self, bin_dir, workdir, front_port, token=''):
        super().__init__('rest-gateway', [os.path.join(bin_dir, 'rest-gateway')], workdir)
        self.http_port = free_port()
        self.operator_port = free_port()
        token_item = f'<item key="token" value="{token}"/>' if token else ''
        with open(os.path.join(workdir, 'config.xml'), 'w') as config:
            config.write(f'''<configure>
  <APP><item key="listenAddr" value="tcp://127.0.0.1:{self.http_port}"/></APP>
  <TradeAPI>
    <item key="host" value="tcp://127.0.0.1:{front_port}"/>
    <item key="userID" value="demo"/>
    <item key="passwd" value="demo"/>
    <item key="accountID" value="DEMO001"/>
  </TradeAPI>
  <Operator>
    <item key="listenAddr" value="tcp://127.0.0.1:{self.operator_port}"/>
    {token_item}
    <item key="journal" value="orders.db"/>
  </Operator>
</configure>
''')

    @property
    def url(self):
        return f'http://127.0.0.1:{self.operator_port}/'

    def health(self):
        """GET /health's status code; 0 when nothing answers."""
        try:
            with urllib.request.urlopen(self.url + 'health', timeout=2) as answer:
                return answer.status
        except urllib.error.HTTPError as e:
            return e.code
        except OSError:
            return 0

    def start(self):
        super().start()
        wait_for(lambda: self.process.poll() is not None or self.health() == 200, 'the gateway ready')
        if self.process.poll() is not None:
            raise AssertionError(f'the gateway exited with {self.process.returncode}:\n{self.log_tail()}')


class Stack:
    """front-sim and the gateway in one temporary directory, front first so
    that the gateway's first connection succeeds."""

    def __init__(self, bin_dir, activity=0, token=''):
        self.bin_dir = bin_dir
        self.workdir = tempfile.mkdtemp(prefix='gateway-web-')
        self.front = FrontSim(bin_dir, self.workdir, free_port(), activity)
        self.gateway = Gateway(bin_dir, self.workdir, self.front.port, token)

    def start(self):
        self.front.start()
        self.gateway.start()

    def stop(self):
        self.gateway.stop()
        self.front.stop()

    def logs(self):
        return f'--- front-sim ---\n{self.front.log_tail()}\n--- rest-gateway ---\n{self.gateway.log_tail()}'
