#!/usr/bin/env python3
"""Inserts, queries and cancels one order through a running gateway.

Usage: python_client.py [BASE_URL] [OPERATOR_URL [TOKEN]]
       (defaults http://127.0.0.1:8080; with OPERATOR_URL, e.g. http://127.0.0.1:8081,
        it also places one order through the operator listener's retry-safe order API)

Standard library only. Every endpoint takes a JSON object by POST and answers
with status 200 and a JSON object whose values are all strings; a failure is
told by "error_id" (not "0") and "error_msg", never by the HTTP status.
"""

import json
import sys
import time
import urllib.error
import urllib.request
import uuid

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


def place_order_safely(operator_url, order, token=None, attempts=8):
    """Places `order` (a dict of the /orders fields, without client_order_id)
    at most once, however often the network or the gateway fails us.

    The client order id is chosen once, before the first attempt, and every
    retry sends the very same request: the gateway sends an id to the front
    at most once, answers a repeat with the first outcome, and journals the
    id before sending it, so a retry after a time-out, a dropped connection
    or even a gateway restart can never place a second order.

    Returns the final answer: {"state": "accepted", "order_id": ...} or
    {"state": "rejected", "error_id": ..., "error_msg": ...}. Raises when the
    outcome is still unknown after every attempt (the front has not said yet:
    look the id up later with GET /orders?client_order_id=...)."""
    request = dict(order, client_order_id=uuid.uuid4().hex[:31])
    body = json.dumps(request).encode("utf-8")
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = f"Bearer {token}"
    delay = 0.5
    for attempt in range(attempts):
        http_request = urllib.request.Request(operator_url + "/orders", data=body, method="POST", headers=headers)
        try:
            with urllib.request.urlopen(http_request, timeout=10) as response:
                answer = json.loads(response.read().decode("utf-8"))
            if answer.get("state") == "accepted":
                return answer
            # 202: sent, outcome not known yet; asking again is safe.
        except urllib.error.HTTPError as error:
            answer = json.loads(error.read().decode("utf-8") or "{}")
            if error.code == 409 and answer.get("state") == "rejected":
                return answer  # definite: the front refused it
            if error.code in (400, 401, 409, 422):
                raise  # the request itself is wrong: retrying cannot help
            # 503 (not ready, journal unavailable): nothing was sent; try again.
        except (urllib.error.URLError, OSError):
            pass  # the gateway is unreachable: the same request again is safe
        time.sleep(delay)
        delay = min(delay * 2, 5)
    raise RuntimeError(f'order {request["client_order_id"]}: outcome still unknown after {attempts} attempts')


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

    if len(sys.argv) > 2:
        operator_url = sys.argv[2].rstrip("/")
        token = sys.argv[3] if len(sys.argv) > 3 else None
        answer = place_order_safely(operator_url, {
            "exchange": "HKEX", "symbol": "00700", "side": "BUY", "type": "Limit", "qty": 100, "price": 300,
        }, token)
        print(f'retry-safe order {answer["client_order_id"]}: {answer["state"]} {answer.get("order_id", "")}')


if __name__ == "__main__":
    try:
        main()
    except GatewayError as error:
        sys.exit(str(error))
    except OSError as error:
        sys.exit(f"cannot reach the gateway: {error}")
