"""Headless Chromium under Selenium, as the browser tests and the README's
screenshot use it: Debian's chromium and chromedriver, a fresh profile, a
fixed viewport. Nothing is downloaded: scripts/setup installs the three
Debian packages, and without them this says so instead of skipping."""

import os
import shutil
import tempfile

CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'
MISSING = ('the browser tests need Debian\'s chromium, chromium-driver and python3-selenium '
           '(scripts/setup installs them)')


class BrowserMissing(Exception):
    pass


def start_browser(width=1280, height=800):
    """A headless Chromium with a viewport of width x height CSS pixels.
    Raises BrowserMissing, naming the packages, when a part is not there."""
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError as e:
        raise BrowserMissing(f'{MISSING}: {e}') from e
    for path in (CHROMIUM, CHROMEDRIVER):
        if not os.access(path, os.X_OK):
            raise BrowserMissing(f'{MISSING}: {path} is missing')

    profile = tempfile.mkdtemp(prefix='gateway-chromium-')
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ('--headless', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update', '--disable-sync',
                 '--disable-extensions', '--lang=en-US', f'--window-size={width},{height}',
                 f'--user-data-dir={profile}'):
        options.add_argument(flag)
    # The console, to show the page's own errors when a test fails.
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    resize(driver, width, height)
    driver.gateway_profile = profile
    return driver


def resize(driver, width, height):
    """The window size includes the browser's frame; the layout is what the
    page sees, so that is what is set."""
    driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                           {'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': False})


def stop_browser(driver):
    profile = getattr(driver, 'gateway_profile', None)
    try:
        driver.quit()
    finally:
        if profile:
            shutil.rmtree(profile, ignore_errors=True)
