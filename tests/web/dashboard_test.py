#!/usr/bin/env python3
"""The dashboard in a real browser: headless Chromium, driven as a person
would (controls found by their labels and visible texts), against the real
front-sim and rest-gateway over loopback. Each step saves a screenshot under
$GATEWAY_WEB_SCREENSHOTS for a reviewer.

  GATEWAY_BIN=build/bin GATEWAY_WEB_SCREENSHOTS=build/web-screenshots \\
      /usr/bin/python3 tests/web/dashboard_test.py [DashboardBrowserTest | DashboardTokenBrowserTest]

Every wait is on a condition with a generous bound, never a fixed sleep."""

import glob
import os
import re
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import BrowserMissing, resize, start_browser, stop_browser  # noqa: E402
from gateway_stack import Stack  # noqa: E402

BIN = os.path.abspath(os.environ.get('GATEWAY_BIN', os.path.join(os.path.dirname(__file__), '..', '..', 'build', 'bin')))
SHOTS = os.environ.get('GATEWAY_WEB_SCREENSHOTS', os.path.join(BIN, '..', 'web-screenshots'))
# For what the page shows after the gateway or the front acted; the front's
# reconnection alone takes up to 5 s.
WAIT = 45

# One call per question instead of a WebDriver round trip per cell: the rows
# of the table under a heading, as the cells' rendered texts; null when that
# section is not shown.
ROWS_UNDER = """
const section = [...document.querySelectorAll('section')]
    .find((s) => s.querySelector('h2')?.textContent.trim() === arguments[0]);
if (!section || section.offsetParent === null) return null;
return [...section.querySelectorAll('tbody tr')].map((tr) => [...tr.cells].map((td) => td.innerText.trim()));
"""

# Controls a keyboard user cannot name: inputs and selects without a label,
# buttons without text or aria-label.
UNNAMED_CONTROLS = """
const unnamed = [];
for (const c of document.querySelectorAll('input, select, textarea')) {
  if (c.labels.length === 0 && !c.getAttribute('aria-label')) unnamed.push(c.outerHTML);
}
for (const b of document.querySelectorAll('button')) {
  if (!b.textContent.trim() && !b.getAttribute('aria-label') && b.closest('dialog') === null) unnamed.push(b.outerHTML);
}
return unnamed;
"""


class DashboardCase(unittest.TestCase):
    """A stack and a browser per class; the tests of a class are the steps of
    one session, run in the order of their names."""

    activity = 0
    token = ''
    shot_prefix = 'dashboard'

    @classmethod
    def setUpClass(cls):
        try:
            cls.driver = start_browser(1280, 800)
        except BrowserMissing as e:
            raise AssertionError(str(e)) from None
        cls.stack = Stack(BIN, activity=cls.activity, token=cls.token)
        try:
            cls.stack.start()
        except BaseException:
            stop_browser(cls.driver)
            cls.stack.stop()
            raise
        os.makedirs(SHOTS, exist_ok=True)
        for old in glob.glob(os.path.join(SHOTS, f'{cls.shot_prefix}-*.png')):
            os.remove(old)
        cls.shots = 0
        cls.driver.get(cls.stack.gateway.url)

    @classmethod
    def tearDownClass(cls):
        stop_browser(cls.driver)
        cls.stack.stop()
        shutil.rmtree(cls.stack.workdir, ignore_errors=True)

    # ---- what a person sees

    def shot(self, name):
        type(self).shots += 1
        self.driver.save_screenshot(os.path.join(SHOTS, f'{self.shot_prefix}-{self.shots:02d}-{name}.png'))

    def wait_until(self, condition, what, seconds=WAIT):
        """condition's first truthy value; on time-out a failure naming what
        was awaited and what was seen last, with a screenshot and the logs."""
        from selenium.common.exceptions import StaleElementReferenceException, WebDriverException
        deadline = time.monotonic() + seconds
        seen = None
        while True:
            try:
                seen = condition()
                if seen:
                    return seen
            except (StaleElementReferenceException,) as e:
                seen = e
            except WebDriverException as e:
                seen = e
            if time.monotonic() > deadline:
                self.shot('timed-out')
                console = '\n'.join(str(entry) for entry in self.driver.get_log('browser'))
                self.fail(f'{what}: not within {seconds} s; last seen: {seen!r}\n'
                          f'--- browser console ---\n{console}\n{self.stack.logs()}')
            time.sleep(0.1)

    def rows(self, heading):
        return self.driver.execute_script(ROWS_UNDER, heading)

    def row_with(self, heading, text):
        """The first row under `heading` with a cell reading `text`."""
        for row in self.rows(heading) or []:
            if text in row:
                return row
        return None

    def banner(self):
        from selenium.webdriver.common.by import By
        element = self.driver.find_element(By.CSS_SELECTOR, '[role=status].banner')
        return element.text, element.get_attribute('data-state')

    def field(self, label, section='Order ticket'):
        """The control that a <label> with this text names in the section
        under this heading."""
        from selenium.webdriver.common.by import By
        element = self.driver.find_element(
            By.XPATH, f'//section[.//h2[normalize-space()="{section}"]]//label[normalize-space()="{label}"]')
        return self.driver.find_element(By.ID, element.get_attribute('for'))

    def button(self, text, within='//'):
        from selenium.webdriver.common.by import By
        return self.driver.find_element(By.XPATH, f'{within}button[normalize-space()="{text}"]')

    def fill(self, label, value):
        from selenium.webdriver.support.select import Select
        control = self.field(label)
        if control.tag_name == 'select':
            Select(control).select_by_visible_text(value)
        else:
            control.clear()
            control.send_keys(value)

    def text_of(self, element_id_of_label):
        from selenium.webdriver.common.by import By
        return self.driver.find_element(By.ID, element_id_of_label).text

    def dialog(self):
        """The open confirmation dialog's text, or None."""
        return self.driver.execute_script(
            "const d = document.querySelector('dialog[open]'); return d ? d.innerText : null;")

    def focused_text(self):
        return self.driver.switch_to.active_element.text

    # ---- what a person does

    def place_order(self, symbol, side, qty, price, order_type='Limit', exchange='HKEX', tif='DAY', shot=None):
        """Fills the ticket, reviews, confirms; returns the outcome text."""
        from selenium.webdriver.common.by import By
        self.fill('Exchange', exchange)
        self.fill('Symbol', symbol)
        self.fill('Side', side)
        self.fill('Type', order_type)
        self.fill('Quantity', str(qty))
        if order_type != 'Market':
            self.fill('Price', str(price))
        self.fill('Time in force', tif)
        before = self.driver.find_element(By.ID, 'ticket-outcome').text
        self.button('Review order').click()
        shown = self.wait_until(self.dialog, 'the confirmation dialog')
        self.assertIn(f'{side} {qty:,} {exchange} {symbol}', shown)
        self.assertEqual(self.focused_text(), 'Send order', 'the focus moves to the confirmation')
        if shot:
            self.shot(shot)
        self.button('Send order').click()

        def settled():
            text = self.driver.find_element(By.ID, 'ticket-outcome').text
            return text if text != before and not text.startswith('Sending') else None
        return self.wait_until(settled, 'the outcome of the order')


class DashboardBrowserTest(DashboardCase):
    # Resting orders fill at about one every two seconds: a fill shows within
    # seconds, while a cancel sent at once still finds its order open (an
    # order needs two fills at least).
    activity = 0.5
    shot_prefix = 'dashboard'

    def test_1_shows_the_seeded_book(self):
        self.wait_until(lambda: self.banner()[1] == 'ready', 'the banner says ready')
        self.assertIn('Ready', self.banner()[0])
        self.wait_until(lambda: self.row_with('Positions', 'AAPL'), 'the AAPL position')
        self.assertEqual(self.row_with('Positions', 'AAPL')[:3], ['US', 'AAPL', '200'])
        # 500 held and 500 bought by the filled SIM0000001.
        self.assertEqual(self.row_with('Positions', '00700')[:4], ['HKEX', '00700', '1,000', '1,000'])
        self.assertEqual(self.row_with('Positions', '00700')[5], '335.3500')
        self.wait_until(lambda: self.row_with('Orders', 'SIM0000001'), 'the seeded orders')
        self.assertEqual(self.row_with('Orders', 'SIM0000001')[1:3], ['SIM0000001', 'demo-1'])
        self.assertIn('FILLED', self.row_with('Orders', 'SIM0000001'))
        self.assertIsNotNone(self.row_with('Orders', 'SIM0000002'))
        self.assertEqual(self.row_with('Balances', 'CNY')[1], '200,000.00')
        self.assertEqual(self.row_with('Balances', 'USD')[1], '100,000.00')
        self.wait_until(lambda: self.row_with('Trades', 'SIM0000001'), 'the seeded trade')
        self.assertEqual(self.driver.execute_script(UNNAMED_CONTROLS), [])
        self.assertEqual(self.driver.get_log('browser'), [], 'the console stays clean')
        self.shot('seeded-book')

    def test_2_ticket_places_an_order_that_fills(self):
        outcome = self.place_order('00005', 'BUY', 2, '60', shot='ticket-confirm')
        self.assertRegex(outcome, r'^Accepted: order SIM\d+')
        order_id = re.search(r'order (SIM\d+)', outcome).group(1)
        self.wait_until(lambda: self.row_with('Orders', order_id), f'{order_id} in the orders')
        self.shot('order-accepted')
        self.wait_until(lambda: 'FILLED' in (self.row_with('Orders', order_id) or []), f'{order_id} filled')
        self.wait_until(lambda: self.row_with('Trades', order_id), f'a trade of {order_id}')
        self.shot('order-filled')

        outcome = self.place_order('00005', 'BUY', 100000000, '60')
        self.assertIn('Rejected by the front: Insufficient cash (error 20201)', outcome)
        client_id = re.search(r'client id (\S+?)\.', outcome).group(1)
        refused = self.wait_until(lambda: self.row_with('Orders', client_id), 'the refused insert in the orders')
        self.assertIn('ERROR', refused)
        self.shot('order-rejected')

    def test_3_cancel_button_cancels_a_resting_order(self):
        outcome = self.place_order('00005', 'BUY', 100000, '0.01')
        order_id = re.search(r'order (SIM\d+)', outcome).group(1)
        row_button = (f'//section[.//h2[normalize-space()="Orders"]]//tr[td[normalize-space()="{order_id}"]]//')
        cancel = self.wait_until(lambda: self.button('Cancel', within=row_button), f'the cancel button of {order_id}')
        self.assertEqual(cancel.get_attribute('aria-label'), f'Cancel order {order_id}')
        cancel.click()
        self.wait_until(self.dialog, 'the cancel confirmation')
        self.assertEqual(self.focused_text(), 'Cancel order')
        self.shot('cancel-confirm')
        self.button('Cancel order').click()
        self.wait_until(lambda: 'CANCELED' in (self.row_with('Orders', order_id) or []), f'{order_id} cancelled')
        self.assertIn(f'Cancel of {order_id} accepted', self.text_of('cancel-outcome'))
        self.shot('order-cancelled')

    def test_4_banner_follows_the_front_and_tables_stay(self):
        orders_before = len(self.rows('Orders'))
        self.stack.front.stop()
        self.wait_until(lambda: self.banner()[1] == 'not-ready', 'the banner says not ready')
        self.assertIn('Not ready', self.banner()[0])
        self.assertEqual(len(self.rows('Orders')), orders_before)
        self.assertIsNotNone(self.row_with('Positions', 'AAPL'))
        self.shot('front-down')

        self.stack.front.start()
        self.wait_until(lambda: self.banner()[1] == 'ready', 'the banner ready again')
        self.wait_until(lambda: 'reconnects 1' in self.banner()[0], 'the reconnection counted in the banner')
        self.assertGreaterEqual(len(self.rows('Orders')), orders_before)
        self.assertIsNotNone(self.row_with('Positions', 'AAPL'))
        self.shot('front-back')

    def test_5_a_restarted_gateway_refills_the_page_from_a_snapshot(self):
        from selenium.webdriver.common.by import By
        self.stack.gateway.stop()
        self.wait_until(lambda: 'reconnecting' in self.driver.find_element(By.ID, 'stream-state').text,
                        'the page sees the stream lost')
        self.stack.gateway.start()
        self.wait_until(lambda: 'live' in self.driver.find_element(By.ID, 'stream-state').text,
                        'the stream live again')
        # The new process's cache holds the new front's book only, and the
        # page shows what it holds, not a mix of the two processes.
        self.wait_until(lambda: len(self.rows('Orders')) == 2, 'the new gateway\'s two orders')
        self.wait_until(lambda: self.row_with('Latest events', 'snapshot'), 'the snapshot in the events')
        self.shot('gateway-restarted')

    def test_6_narrow_window(self):
        resize(self.driver, 480, 900)
        try:
            self.wait_until(lambda: self.driver.execute_script(
                'return document.documentElement.scrollWidth <= document.documentElement.clientWidth'),
                'no sideways scrolling of the page')
            self.assertTrue(self.field('Symbol').is_displayed())
            self.shot('narrow')
        finally:
            resize(self.driver, 1280, 800)


class DashboardTokenBrowserTest(DashboardCase):
    token = 'correct-horse-battery'
    shot_prefix = 'token'

    def test_1_shows_nothing_before_the_token(self):
        token = self.wait_until(lambda: self.field('Token', 'Access token').is_displayed()
                                and self.field('Token', 'Access token'), 'the token form')
        self.assertIsNone(self.rows('Positions'))
        self.assertIsNone(self.rows('Orders'))
        self.assertNotIn('AAPL', self.driver.find_element('tag name', 'body').text)
        self.shot('asks-for-token')

        token.send_keys('wrong')
        self.button('Connect').click()
        self.wait_until(lambda: 'refused' in self.text_of('token-error'), 'the wrong token refused')
        self.assertIsNone(self.rows('Positions'))

    def test_2_works_after_the_token_and_keeps_it_for_the_tab_only(self):
        self.field('Token', 'Access token').send_keys(self.token)
        self.button('Connect').click()
        self.wait_until(lambda: self.row_with('Positions', 'AAPL'), 'the positions after the token')
        self.wait_until(lambda: self.row_with('Orders', 'SIM0000002'), 'the orders after the token')
        self.assertNotIn(self.token, self.driver.current_url)
        self.assertEqual(self.driver.execute_script('return localStorage.length'), 0)
        self.shot('after-token')

        # Asked once: a reload in the same tab keeps it.
        self.driver.refresh()
        self.wait_until(lambda: self.row_with('Positions', 'AAPL'), 'the positions after a reload')
        self.assertFalse(self.field('Token', 'Access token').is_displayed())
        outcome = self.place_order('00700', 'SELL', 100, '500')
        self.assertRegex(outcome, r'^Accepted: order SIM\d+')


if __name__ == '__main__':
    unittest.main(verbosity=2)
