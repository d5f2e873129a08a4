"""Debian's Chromium, headless, driven through chromedriver: what the browser
test and the web page's measurement both open the page in."""

import os
import shutil
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def options(scratch, *flags, size=(800, 600)):
    """Chromium headless without a GPU in a window of size (800x600 unless told),
    with a profile of its own in scratch and nothing of its own on the network;
    flags add to that."""
    chosen = webdriver.ChromeOptions()
    for path in ('/usr/lib/chromium/chromium', shutil.which('chromium')):
        if path and os.path.exists(path):
            chosen.binary_location = path
            break
    for flag in ('--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', '--window-size=%d,%d' % size,
                 '--user-data-dir=' + tempfile.mkdtemp(dir=scratch)) + flags:
        chosen.add_argument(flag)
    if os.geteuid() == 0:
        chosen.add_argument('--no-sandbox')  # Chromium's sandbox refuses to run as root
    return chosen


def service():
    return Service(shutil.which('chromedriver') or '/usr/bin/chromedriver')
