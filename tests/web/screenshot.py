#!/usr/bin/env python3
"""A screenshot of a running dashboard, as the README shows it:

  scripts/run-demo                      # in one terminal
  /usr/bin/python3 tests/web/screenshot.py http://127.0.0.1:8081/ docs/dashboard.png

Waits until the page is ready and shows the account, and, with --latency,
until the latency chart has orders to show (place some meanwhile)."""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import start_browser, stop_browser  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('url')
    parser.add_argument('output')
    parser.add_argument('--size', default='1280x800', help='viewport, WIDTHxHEIGHT (default 1280x800)')
    parser.add_argument('--token', default='', help='the operator token, when the gateway has one')
    parser.add_argument('--latency', action='store_true', help='wait until the latency chart shows orders')
    parser.add_argument('--timeout', type=float, default=180, help='seconds to wait for the page (default 180)')
    args = parser.parse_args()
    width, height = (int(n) for n in args.size.split('x'))

    driver = start_browser(width, height)
    try:
        driver.get(args.url)
        deadline = time.monotonic() + args.timeout

        def wait(script, what):
            while not driver.execute_script(script):
                if time.monotonic() > deadline:
                    sys.exit(f'screenshot: {what} not within {args.timeout} s')
                time.sleep(0.2)
        if args.token:
            wait("return !document.getElementById('token-panel').hidden", 'the token form')
            driver.find_element('id', 'token-input').send_keys(args.token + '\n')
        wait("return document.querySelector('.banner').dataset.state === 'ready'", 'the banner ready')
        wait("return document.querySelectorAll('#positions-table tbody tr').length > 0", 'the positions')
        if args.latency:
            wait("return document.getElementById('latency-now').textContent.startsWith('Last minute: p50')",
                 'orders in the latency chart')
        driver.save_screenshot(args.output)
    finally:
        stop_browser(driver)


if __name__ == '__main__':
    main()
