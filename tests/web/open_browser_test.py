#!/usr/bin/env python3
"""Opening the pages in a real headless Chromium: tubes.html from disk with
inspect.html beside it throws nothing, and inspect.html opens far into the run
(a million frames, and the billionth, the most it accepts) within seconds, saying how far it has got on the way.

Usage: open_browser_test.py INSPECT_HTML TUBES_HTML [unittest options]"""
import os
import shutil
import sys
import tempfile
import unittest

from selenium import webdriver
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import headless_chromium  # noqa: E402
from browser_test import canvas_rgb, first_difference  # noqa: E402

INSPECT_HTML = TUBES_HTML = SCRATCH = None
WAIT_S = headless_chromium.WAIT_S


def chromium_with_console(scratch):
    """Chromium whose console (every frame's, uncaught errors included) the test reads."""
    options = headless_chromium.options(scratch)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=headless_chromium.service(), options=options)


def contract(driver):
    return driver.execute_script(
        "const d = document.getElementById('screen').dataset;"
        "return {frame: d.frame, op: d.op, state: d.state, status: document.getElementById('status').textContent};"
    )


def page_rgb(driver, frame):
    """Frame `frame` as tubes.html shows it, which goes there by the machine's
    frames alone, without a stepper (and is held to the recorder's frames)."""
    driver.get("file://" + TUBES_HTML + "?frame=%d" % frame)
    WebDriverWait(driver, WAIT_S).until(
        lambda d: d.execute_script(
            "const d = document.getElementById('screen').dataset;"
            " return d.state === 'paused' && d.frame === arguments[0]",
            str(frame),
        )
    )
    return canvas_rgb(driver)


def refusal(driver):
    """The message a page shows instead of starting, or None."""
    return driver.execute_script(
        "const m = document.getElementById('message');"
        "return m.hidden ? null : document.getElementById('message-text').textContent;"
    )


def errors(driver):
    """The console's errors since it was last read: uncaught exceptions among them."""
    return [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


class FromDisk(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.driver = chromium_with_console(SCRATCH)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def test_tubes_html_beside_the_inspector_throws_nothing(self):
        folder = tempfile.mkdtemp(dir=SCRATCH)
        shutil.copy(TUBES_HTML, folder)
        shutil.copy(INSPECT_HTML, folder)
        errors(self.driver)  # whatever came before
        self.driver.get("file://" + folder + "/tubes.html?frame=40")
        # The link appears once the inspector beside it has answered the probe,
        # and the hidden frame it answered from goes a second after it loaded.
        WebDriverWait(self.driver, WAIT_S).until(
            lambda d: d.execute_script(
                "return !document.getElementById('inspect').hidden" " && document.querySelector('iframe') === null"
            )
        )
        self.assertEqual(errors(self.driver), [])


class FarFrames(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.driver = chromium_with_console(SCRATCH)
        # Every line the inspector's status shows, from the page's first moment on.
        cls.driver.execute_cdp_cmd(
            "Page.addScriptToEvaluateOnNewDocument",
            {
                "source": """
            window.statusLines = [];
            document.addEventListener('DOMContentLoaded', () => {
              const s = document.getElementById('status');
              if (s) new MutationObserver(() => statusLines.push(s.textContent))
                .observe(s, {childList: true, characterData: true, subtree: true});
            });"""
            },
        )

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def test_the_inspector_opens_far_into_the_run_and_says_how_far_it_has_got(self):
        for frame in (1000000, 1000000000):
            with self.subTest(frame=frame):
                self.driver.get("file://" + INSPECT_HTML + "?frame=%d" % frame)
                # Through every frame, the millionth took minutes: the wait is
                # only for a loaded machine.
                state = headless_chromium.wait_for(
                    self.driver, contract, lambda c: c["state"] == "paused", "paused at frame %d" % frame
                )
                self.assertEqual((state["frame"], state["op"]), (str(frame), "1"))
                lines = self.driver.execute_script("return statusLines")
                self.assertIn("Going to frame %d..." % frame, lines)
                self.assertTrue(state["status"].startswith("paused, frame %d," % frame), state["status"])
                self.assertEqual(errors(self.driver), [])
                # At a frame's first stop the monitor holds the frame before,
                # as tubes.html shows it (up to its million).
                if frame <= 1000000:
                    rgb, expected = canvas_rgb(self.driver), page_rgb(self.driver, frame - 1)
                    self.assertTrue(rgb == expected, first_difference(rgb, expected))
        # One past the last each page takes is refused, and nothing starts.
        for page, last in ((INSPECT_HTML, 1000000000), (TUBES_HTML, 1000000)):
            with self.subTest(page=os.path.basename(page)):
                self.driver.get("file://" + page + "?frame=%d" % (last + 1))
                shown = headless_chromium.wait_for(
                    self.driver, refusal, lambda text: text is not None, "the refusal of frame %d" % (last + 1)
                )
                self.assertIn("frame: '%d' is not a decimal number from " % (last + 1), shown)
                self.assertTrue(shown.endswith(" to %d" % last), shown)
                self.assertIsNone(self.driver.execute_script("return document.getElementById('screen').dataset.state"))


if __name__ == "__main__":
    INSPECT_HTML, TUBES_HTML = (os.path.abspath(a) for a in sys.argv[1:3])
    SCRATCH = tempfile.mkdtemp(prefix="tubes-open-browser-")
    try:
        unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
