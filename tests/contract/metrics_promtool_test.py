"""The gateway's real /metrics, after traffic on the seven endpoints, passes
`promtool check metrics` (Prometheus's own linter, Debian's prometheus
package), and its counters moved by exactly the traffic sent.

    GATEWAY_BIN_DIR=build/bin python3 tests/contract/metrics_promtool_test.py
"""

import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from operator_stack import OperatorStack  # noqa: E402

BIN_DIR = os.environ.get("GATEWAY_BIN_DIR", "build/bin")
PROMETHEUS_TEXT = "text/plain; version=0.0.4; charset=utf-8"

# A BUY far under the market rests; one far beyond the cash is refused.
RESTING = {"clord_id": "m-1", "exchange": "HKEX", "symbol": "00700", "side": "BUY", "qty": 1, "type": "Limit",
           "price": 1}
TOO_DEAR = {"clord_id": "m-2", "exchange": "HKEX", "symbol": "00700", "side": "BUY", "qty": 1000000,
            "type": "Limit", "price": 400000}
NO_SYMBOL = {"exchange": "HKEX", "side": "BUY", "qty": 1, "type": "Limit", "price": 1}

SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{(.*)\})? (\S+)$')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"')


def parse_samples(text):
    """{(name, frozenset of (label, value))): value} of every sample line."""
    samples = {}
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        match = SAMPLE.match(line)
        if match is None:
            raise AssertionError("not a sample line: %r" % line)
        labels = frozenset(LABEL.findall(match.group(3) or ""))
        samples[(match.group(1), labels)] = float(match.group(4))
    return samples


def key(name, **labels):
    return name, frozenset(labels.items())


class MetricsPassPromtool(unittest.TestCase):
    def test_metrics_after_traffic_pass_promtool_and_count_it(self):
        promtool = shutil.which("promtool")
        self.assertIsNotNone(promtool, "promtool is missing: scripts/setup installs Debian's prometheus")
        with OperatorStack(BIN_DIR) as stack:
            stack.wait_ready()

            placed = stack.post("/order/insert", RESTING)
            self.assertEqual(placed["error_id"], "0", placed)
            order_id = placed["order_id"]
            self.assertEqual(stack.post("/order/insert", NO_SYMBOL)["error_id"], "1008")
            self.assertNotIn(stack.post("/order/insert", TOO_DEAR)["error_id"], ("0", "1", "14"))
            stack.wait_cached_order(order_id)
            self.assertEqual(stack.post("/order/modify", {"order_id": order_id, "qty": 2, "price": 1})["error_id"], "0")
            self.assertEqual(stack.post("/order/cancel", {"order_id": order_id})["error_id"], "0")
            for _ in range(3):
                self.assertIn("positions", stack.post("/query/position", {}))
            self.assertIn("orders", stack.post("/query/order", {}))
            self.assertIn("trades", stack.post("/query/trade", {}))
            self.assertIn("accounts", stack.post("/query/account", {}))

            status, headers, body = stack.get("/metrics")
            self.assertEqual(status, 200)
            self.assertEqual(headers.get("content-type"), PROMETHEUS_TEXT)
            text = body.decode("utf-8")

        check = subprocess.run([promtool, "check", "metrics"], input=body, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=30)
        self.assertEqual(check.returncode, 0, "promtool check metrics:\n%s\n---- the metrics ----\n%s"
                         % (check.stdout.decode(), text))
        self.assertEqual(check.stdout.strip(), b"")

        samples = parse_samples(text)
        expected = [
            (key("gateway_http_requests_total", endpoint="/order/insert", result="ok"), 1),
            (key("gateway_http_requests_total", endpoint="/order/insert", result="invalid"), 1),
            (key("gateway_http_requests_total", endpoint="/order/insert", result="rejected"), 1),
            (key("gateway_http_requests_total", endpoint="/order/modify", result="ok"), 1),
            (key("gateway_http_requests_total", endpoint="/order/cancel", result="ok"), 1),
            (key("gateway_http_requests_total", endpoint="/query/position", result="ok"), 3),
            (key("gateway_http_requests_total", endpoint="/query/order", result="ok"), 1),
            (key("gateway_http_requests_total", endpoint="/query/trade", result="ok"), 1),
            (key("gateway_http_requests_total", endpoint="/query/account", result="ok"), 1),
            (key("gateway_http_request_duration_seconds_count", endpoint="/query/position"), 3),
            (key("gateway_http_request_duration_seconds_count", endpoint="/order/insert"), 3),
            # The invalid insert never reached the front.
            (key("gateway_front_request_duration_seconds_count", request="insert"), 2),
            (key("gateway_front_request_duration_seconds_count", request="modify"), 1),
            (key("gateway_front_request_duration_seconds_count", request="cancel"), 1),
            (key("gateway_cached_records", kind="rejected_order"), 1),
            (key("gateway_events_total", type="rejected_order"), 1),
            (key("gateway_ready"), 1),
            (key("gateway_front_connected"), 1),
            (key("gateway_front_reconnects_total"), 0),
            (key("gateway_pending_requests"), 0),
        ]
        for sample, value in expected:
            self.assertIn(sample, samples, "no sample %s" % (sample,))
            self.assertEqual(samples[sample], value, "%s" % (sample,))
        # New, modified and cancelled: three pushes of the order at least.
        self.assertGreaterEqual(samples[key("gateway_events_total", type="order")], 3)
        for direction in ("received", "sent"):
            self.assertGreater(samples[key("gateway_front_bytes_total", direction=direction)], 0)
        self.assertGreater(samples[key("process_resident_memory_bytes")], 0)
        self.assertIn(key("process_cpu_seconds_total"), samples)
        # A histogram's +Inf bucket is its count.
        self.assertEqual(samples[key("gateway_http_request_duration_seconds_bucket", endpoint="/query/position",
                                     le="+Inf")], 3)


if __name__ == "__main__":
    unittest.main()
