"""The gateway's event stream followed by ordinary clients: Debian's
python3-websocket for the WebSocket form, `curl -N` for Server-Sent Events.
Both see the snapshot first, then the order placed through /order/insert,
with the same events under contiguous seqs; a WebSocket resuming with
?since= gets the same events again, without a snapshot.

    GATEWAY_BIN_DIR=build/bin /usr/bin/python3 tests/contract/event_stream_clients_test.py
"""

import json
import os
import queue
import shutil
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from operator_stack import OperatorStack  # noqa: E402

try:
    import websocket  # Debian's python3-websocket
except ImportError:
    websocket = None

BIN_DIR = os.environ.get("GATEWAY_BIN_DIR", "build/bin")
WAIT = 10  # seconds, for anything the gateway should do at once
RESTING = {"clord_id": "ev-1", "exchange": "HKEX", "symbol": "00700", "side": "BUY", "qty": 3, "type": "Limit",
           "price": 1}


def field_value(line, name_length):
    """The value of an SSE field line: after the colon, less one leading space."""
    value = line[name_length:]
    return value[1:] if value.startswith(" ") else value


class SseByCurl:
    """curl -N on /events; a thread turns its output into (id, data) events."""

    def __init__(self, url):
        self.proc = subprocess.Popen(["curl", "-sSN", "-H", "Accept: text/event-stream", url],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.events = queue.Queue()
        self.comments = 0
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        event_id, data = None, []
        for raw in self.proc.stdout:
            line = raw.decode("utf-8").rstrip("\r\n")
            if line == "":
                if data:
                    self.events.put((event_id, "\n".join(data)))
                event_id, data = None, []
            elif line.startswith(":"):
                self.comments += 1
            elif line.startswith("id:"):
                event_id = field_value(line, 3)
            elif line.startswith("data:"):
                data.append(field_value(line, 5))
        self.events.put(None)  # the stream ended

    def next(self):
        item = self.events.get(timeout=WAIT)
        if item is None:
            raise AssertionError("the SSE stream ended: %s" % self.proc.stderr.read().decode())
        return item

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(5)
        self.reader.join(5)
        self.proc.stdout.close()
        self.proc.stderr.close()


def read_until_order(next_text, order_id):
    """Event texts up to and including the first order event of `order_id`."""
    texts = []
    while True:
        texts.append(next_text())
        event = json.loads(texts[-1])
        if event["type"] == "order" and event["data"]["order_id"] == order_id:
            return texts


class EventStreamWithStandardClients(unittest.TestCase):
    def assertContiguous(self, texts, after):
        seqs = [json.loads(text)["seq"] for text in texts]
        self.assertEqual(seqs, list(range(after + 1, after + 1 + len(seqs))), "seqs not contiguous")

    def test_snapshot_then_live_order_over_websocket_and_sse(self):
        self.assertIsNotNone(websocket, "python3-websocket is missing (scripts/setup installs it; run this "
                                        "with Debian's /usr/bin/python3)")
        self.assertIsNotNone(shutil.which("curl"), "curl is missing")
        with OperatorStack(BIN_DIR) as stack:
            stack.wait_ready()
            url = "127.0.0.1:%d/events" % stack.operator_port
            ws = websocket.create_connection("ws://" + url, timeout=WAIT)
            sse = SseByCurl("http://" + url)
            try:
                ws_snapshot = json.loads(ws.recv())
                sse_id, sse_text = sse.next()
                sse_snapshot = json.loads(sse_text)
                for snapshot in (ws_snapshot, sse_snapshot):
                    self.assertEqual(snapshot["type"], "snapshot")
                    self.assertEqual(snapshot["data"]["status"], "ready")
                    self.assertEqual(sorted(snapshot["data"]),
                                     ["accounts", "orders", "positions", "rejected_orders", "status", "trades"])
                    # The simulated front's demo book.
                    self.assertEqual(sorted(o["order_id"] for o in snapshot["data"]["orders"]),
                                     ["SIM0000001", "SIM0000002"])
                self.assertEqual(sse_id, str(sse_snapshot["seq"]))

                placed = stack.post("/order/insert", RESTING)
                self.assertEqual(placed["error_id"], "0", placed)
                order_id = placed["order_id"]

                ws_texts = read_until_order(ws.recv, order_id)
                sse_events = []

                def next_sse_text():
                    event_id, text = sse.next()
                    sse_events.append((event_id, text))
                    return text
                sse_texts = read_until_order(next_sse_text, order_id)
            finally:
                ws.close()
                sse.close()

            self.assertContiguous(ws_texts, ws_snapshot["seq"])
            self.assertContiguous(sse_texts, sse_snapshot["seq"])
            for event_id, text in sse_events:
                self.assertEqual(event_id, str(json.loads(text)["seq"]))
            # One stream: the same event under the same seq, byte for byte.
            ws_by_seq = {json.loads(t)["seq"]: t for t in ws_texts}
            for text in sse_texts:
                seq = json.loads(text)["seq"]
                if seq in ws_by_seq:
                    self.assertEqual(text, ws_by_seq[seq])

            order = json.loads(ws_texts[-1])
            self.assertRegex(order["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
            self.assertEqual({k: order["data"][k] for k in ("clord_id", "exchange", "symbol", "side", "qty", "status")},
                             {"clord_id": "ev-1", "exchange": "HKEX", "symbol": "00700", "side": "BUY", "qty": "3",
                              "status": "NEW"})

            # Resuming after the snapshot's seq: the same events again, no snapshot.
            resumed = websocket.create_connection("ws://%s?since=%d" % (url, ws_snapshot["seq"]), timeout=WAIT)
            try:
                again = [resumed.recv() for _ in ws_texts]
            finally:
                resumed.close()
            self.assertEqual(again, ws_texts)


if __name__ == "__main__":
    unittest.main()
