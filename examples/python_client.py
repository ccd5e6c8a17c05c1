#!/usr/bin/env python3
"""Inserts, queries and cancels one order through a running gateway.

Usage: python_client.py [BASE_URL]     (default http://127.0.0.1:8080)

Standard library only. Every endpoint takes a JSON object by POST and answers
with status 200 and a JSON object whose values are all strings; a failure is
told by "error_id" (not "0") and "error_msg", never by the HTTP status.
"""

import json
import sys
import time
import urllib.request

DEFAULT_BASE_URL = "http://127.0.0.1:8080"


class GatewayError(Exception):
    def __init__(self, path, answer):
        super().__init__(f'{path}: error {answer.get("error_id")}: {answer.get("error_msg")}')
        self.answer = answer


def post(base_url, path, request):
    body = json.dumps(request).encode("utf-8")
    http_request = urllib.request.Request(
        base_url + path, data=body, method="POST", headers={"Content-Type": "application/json"}
    )
    with urllib.request.urlopen(http_request, timeout=10) as response:
        answer = json.loads(response.read().decode("utf-8", errors="replace"))
    # Query answers carry only their list; errors and order answers carry error_id.
    if answer.get("error_id", "0") != "0":
        raise GatewayError(path, answer)
    return answer


def as_list(value):
    # An empty list comes as the empty string.
    return value if isinstance(value, list) else []


def main():
    base_url = (sys.argv[1] if len(sys.argv) > 1 else DEFAULT_BASE_URL).rstrip("/")

    accounts = as_list(post(base_url, "/query/account", {})["accounts"])
    for account in accounts:
        print(f'account {account["account"]} {account["subtype"]} {account["currency"]}: '
              f'available {account["available"]}')

    clord_id = f"py-{int(time.time())}"
    inserted = post(base_url, "/order/insert", {
        "clord_id": clord_id,
        "exchange": "HKEX",
        "symbol": "00700",
        "side": "BUY",
        "qty": 100,
        "type": "Limit",
        "price": 300,
    })
    order_id = inserted["order_id"]
    print(f"inserted {clord_id} as order {order_id}")

    # The order reaches the gateway's cache with the front's push, a moment
    # after the insert was answered; cancel consults that cache.
    for _ in range(50):
        try:
            orders = as_list(post(base_url, "/query/order", {"order_id": order_id})["orders"])
            break
        except GatewayError:
            time.sleep(0.1)
    else:
        sys.exit(f"order {order_id} never appeared in /query/order")
    print(f'order {order_id}: {orders[0]["status"]}, {orders[0]["qty"]} at {orders[0]["price"]}')

    cancelled = post(base_url, "/order/cancel", {"order_id": order_id})
    print(f'cancel of {cancelled["order_id"]} accepted')

    for _ in range(50):
        orders = as_list(post(base_url, "/query/order", {"order_id": order_id})["orders"])
        if orders and orders[0]["status"] == "CANCELED":
            break
        time.sleep(0.1)
    print(f'order {order_id}: {orders[0]["status"]}')


if __name__ == "__main__":
    try:
        main()
    except GatewayError as error:
        sys.exit(str(error))
    except OSError as error:
        sys.exit(f"cannot reach the gateway: {error}")
