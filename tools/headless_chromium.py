"""Debian's Chromium, headless, driven through chromedriver: what the browser
test and the web page's measurement both open the page in."""

import os
import shutil
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

WAIT_S = 30  # for conditions only; each is normally met within a second

# A phone for Chromium's mobileEmulation option: 390 x 844 CSS pixels, three
# device pixels each, and a touch screen.
PHONE = {"deviceMetrics": {"width": 390, "height": 844, "pixelRatio": 3, "touch": True}}


def options(scratch, *flags, size=(800, 600)):
    """Chromium headless without a GPU in a window of size (800x600 unless told),
    with a profile of its own in scratch and nothing of its own on the network;
    flags add to that."""
    chosen = webdriver.ChromeOptions()
    for path in ("/usr/lib/chromium/chromium", shutil.which("chromium")):
        if path and os.path.exists(path):
            chosen.binary_location = path
            break
    for flag in (
        "--headless",
        "--disable-gpu",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--window-size=%d,%d" % size,
        "--user-data-dir=" + tempfile.mkdtemp(dir=scratch),
    ) + flags:
        chosen.add_argument(flag)
    if os.geteuid() == 0:
        chosen.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    return chosen


def service():
    return Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")


def wait_for(driver, read, condition, what, more=None):
    """Reads the page with read(driver) until condition holds of what it says,
    and returns that; else fails with `what`, what the page says last, and
    more(driver) if given."""
    try:
        WebDriverWait(driver, WAIT_S, poll_frequency=0.02).until(lambda d: condition(read(d)))
    except Exception:
        seen = "%s: not seen within %d s; page has %s" % (what, WAIT_S, read(driver))
        raise AssertionError(seen + (", " + more(driver) if more else ""))
    return read(driver)
