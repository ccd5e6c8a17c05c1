#!/usr/bin/env python3
"""Follows the gateway's event stream (Server-Sent Events on the operator
listener) and prints a line per order and per trade.

Usage: events_client.py [URL] [--token TOKEN]
       URL: the operator listener, default http://127.0.0.1:8081
       TOKEN: /configure/Operator/token, when the gateway has one

Standard library only. A dropped connection is opened again after a pause
that doubles up to 30 s, with Last-Event-ID naming the last event seen: the
gateway then sends what was missed. When it no longer has those events (it
restarted, and its seqs started again from 1, or we were away too long) it
answers with a snapshot of the whole state instead; the client says so and
carries on from there. Status lines go to standard error, events to standard
output. Stop with Ctrl-C.
"""

import argparse
import http.client
import json
import sys
import time
import urllib.parse

DEFAULT_URL = "http://127.0.0.1:8081"
FIRST_PAUSE = 1.0
LONGEST_PAUSE = 30.0
# The gateway writes a comment line every 15 s on a quiet stream; twice that
# without a byte means the connection is gone.
READ_TIMEOUT = 35.0


class Refused(Exception):
    """An answer that trying again will not change (a wrong token)."""


def status_line(text):
    print(text, file=sys.stderr, flush=True)


def clock(event):
    # "2026-12-13T03:46:51.482Z" -> "03:46:51.482" (UTC)
    return event.get("time", "")[11:23]


def order_line(event):
    o = event["data"]
    price = "" if o["type"] == "Market" else " @ " + o["price"]
    client = " [%s]" % o["clord_id"] if o["clord_id"] else ""
    text = "%s #%d order %s %s %s %s %s %s%s %s, filled %s of %s%s" % (
        clock(event), event["seq"], o["order_id"], o["exchange"], o["symbol"], o["side"], o["type"], o["qty"],
        price, o["status"], o["trade_qty"], o["qty"], client)
    if o["error_id"] != "0":
        text += " (%s %s)" % (o["error_id"], o["error_msg"])
    return text


def rejected_line(event):
    o = event["data"]
    return "%s #%d insert refused [%s] %s %s %s %s @ %s: %s %s" % (
        clock(event), event["seq"], o["clord_id"], o["exchange"], o["symbol"], o["side"], o["qty"], o["price"],
        o["error_id"], o["error_msg"])


def trade_line(event):
    t = event["data"]
    return "%s #%d trade %s of order %s: %s %s %s %s @ %s" % (
        clock(event), event["seq"], t["trade_id"], t["order_id"], t["exchange"], t["symbol"], t["side"], t["qty"],
        t["price"])


def snapshot_line(event):
    d = event["data"]
    return "snapshot as of #%d: %d orders, %d trades, %d positions, %d accounts, %d refused inserts; session %s" % (
        event["seq"], len(d["orders"]), len(d["trades"]), len(d["positions"]), len(d["accounts"]),
        len(d["rejected_orders"]), d["status"])


class Follower:
    def __init__(self, url, token):
        parts = urllib.parse.urlsplit(url)
        if parts.scheme not in ("http", "https") or not parts.hostname:
            raise SystemExit("events_client: the URL must be http://HOST:PORT or https://HOST:PORT, got %r" % url)
        self.https = parts.scheme == "https"
        self.host = parts.hostname
        self.port = parts.port
        base = parts.path.rstrip("/")
        self.path = base if base.endswith("/events") else base + "/events"
        self.token = token
        self.last_id = None  # the seq of the last event seen, as the gateway wrote it
        self.pause = FIRST_PAUSE

    def run(self):
        while True:
            try:
                self.follow()
                status_line("the stream ended")
            except Refused as refused:
                raise SystemExit("events_client: %s" % refused)
            except (OSError, http.client.HTTPException) as error:
                status_line("connection lost: %s" % (error or type(error).__name__))
            status_line("connecting again in %.0f s" % self.pause)
            time.sleep(self.pause)
            self.pause = min(self.pause * 2, LONGEST_PAUSE)

    def follow(self):
        connection_type = http.client.HTTPSConnection if self.https else http.client.HTTPConnection
        conn = connection_type(self.host, self.port, timeout=READ_TIMEOUT)
        headers = {"Accept": "text/event-stream", "Cache-Control": "no-cache"}
        if self.token:
            headers["Authorization"] = "Bearer " + self.token
        if self.last_id is not None:
            headers["Last-Event-ID"] = self.last_id
        try:
            conn.request("GET", self.path, headers=headers)
            response = conn.getresponse()
            if response.status in (401, 403):
                raise Refused("%d %s: %s" % (response.status, response.reason, problem_detail(response)))
            if response.status != 200:
                raise OSError("%d %s: %s" % (response.status, response.reason, problem_detail(response)))
            status_line("following %s:%s%s%s" % (self.host, self.port or "", self.path,
                                                 "" if self.last_id is None else " after #" + self.last_id))
            self.pause = FIRST_PAUSE  # it works again: the next loss starts the pauses over
            self.read_stream(response)
        finally:
            conn.close()

    def read_stream(self, response):
        """The event stream format: fields until a blank line, which dispatches."""
        event_id, data = None, []
        while True:
            raw = response.readline()
            if not raw:
                return
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            if line == "":
                if data:
                    self.on_event(event_id, "\n".join(data))
                event_id, data = None, []
                continue
            if line.startswith(":"):
                continue  # a keep-alive comment
            name, _, value = line.partition(":")
            if value.startswith(" "):
                value = value[1:]
            if name == "data":
                data.append(value)
            elif name == "id":
                event_id = value
            elif name == "retry" and value.isdigit():
                self.pause = max(int(value) / 1000.0, 0.1)

    def on_event(self, event_id, text):
        event = json.loads(text)
        resumed_after = self.last_id
        if event_id is not None:
            self.last_id = event_id
        kind = event.get("type")
        if kind == "snapshot":
            if resumed_after is not None:
                print("resynchronised: the gateway no longer has the events after #%s (it restarted, or we were "
                      "away too long); starting again from its snapshot" % resumed_after, flush=True)
            print(snapshot_line(event), flush=True)
        elif kind == "order":
            print(order_line(event), flush=True)
        elif kind == "rejected_order":
            print(rejected_line(event), flush=True)
        elif kind == "trade":
            print(trade_line(event), flush=True)
        elif kind == "session":
            status_line("session %s (%s)" % (event["data"]["status"], event["data"]["reason"]))


def problem_detail(response):
    body = response.read(64 * 1024)
    try:
        return json.loads(body).get("detail", "")
    except ValueError:
        return body.decode("utf-8", "replace")[:200]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("url", nargs="?", default=DEFAULT_URL, help="the operator listener (default %(default)s)")
    parser.add_argument("--token", help="the listener's token, when it has one")
    args = parser.parse_args()
    try:
        Follower(args.url, args.token).run()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
