#!/usr/bin/env python3
"""The web page in a real headless Chromium: the same frames as the Linux
recorder, and the same scaled picture at the size shown, frames far past the
first period reached by one, keys, the end and its exit code, bad parameters, a
touch-screen phone, and the file on its own, from a static server and in an
iframe.

Usage: browser_test.py TUBES_HTML TUBES_BINARY [unittest options]"""
import base64
import functools
import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

from selenium import webdriver
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions import interaction
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.pointer_input import PointerInput
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

import png_rgb

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import headless_chromium  # noqa: E402

PAGE = TUBES = None
WAIT_S = headless_chromium.WAIT_S


def chromium(scratch, mobile=None):
    options = headless_chromium.options(scratch)
    if mobile:
        options.add_experimental_option("mobileEmulation", mobile)
    return webdriver.Chrome(service=headless_chromium.service(), options=options)


def contract(driver):
    """The DOM contract's attributes on canvas#screen."""
    return driver.execute_script(
        "const s = document.getElementById('screen');"
        "return {frame: s.dataset.frame, state: s.dataset.state, exitCode: s.dataset.exitCode};"
    )


def wait_for(driver, condition, what):
    return headless_chromium.wait_for(driver, contract, condition, what, lambda d: "message %r" % (message(d),))


def message(driver):
    return driver.execute_script(
        "const m = document.getElementById('message');"
        "return m.hidden ? null : document.getElementById('message-text').textContent;"
    )


# A canvas's backing store as base64 RGB bytes, row by row (a script's body:
# the canvas is `canvas`).
CANVAS_RGB = (
    "const d = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;"
    "const rgb = new Uint8Array(d.length / 4 * 3);"
    "for (let i = 0, j = 0; i < d.length; i += 4, j += 3) {"
    " rgb[j] = d[i]; rgb[j + 1] = d[i + 1]; rgb[j + 2] = d[i + 2]; }"
    "let s = '';"
    "for (let i = 0; i < rgb.length; i += 0x8000) s += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));"
    "const rgbBase64 = btoa(s);"
)


def canvas_rgb(driver, canvas="screen"):
    """The backing store of canvas#screen (or another), RGB bytes row by row."""
    return base64.b64decode(
        driver.execute_script(
            "const canvas = document.getElementById(arguments[0]);" + CANVAS_RGB + "return rgbBase64;", canvas
        )
    )


@functools.lru_cache(maxsize=None)
def recorded_rgb(frame, timing, size=(320, 200)):
    """Frame `frame` as the Linux recorder writes it, at 320x200 or sharp-scaled to size."""
    path = os.path.join(SCRATCH, "recorded-%s-%d-%dx%d.png" % ((timing, frame) + size))
    subprocess.run(
        [TUBES, "record", "--frames", str(frame), "--timing", timing, "--size", "%dx%d" % size, "--output", path],
        check=True,
        stdout=subprocess.DEVNULL,
    )
    with open(path, "rb") as file:
        width, height, rgb = png_rgb.decode(file.read())
    assert (width, height) == size
    return rgb


def first_difference(a, b, width=320):
    for i in range(0, min(len(a), len(b)), 3):
        if a[i : i + 3] != b[i : i + 3]:
            differing = sum(a[j : j + 3] != b[j : j + 3] for j in range(0, min(len(a), len(b)), 3))
            return "%d pixels differ, the first (%d, %d): page %s, recorder %s" % (
                differing,
                i // 3 % width,
                i // 3 // width,
                a[i : i + 3].hex(),
                b[i : i + 3].hex(),
            )
    return "sizes %d and %d" % (len(a), len(b))


def view_size(driver):
    return tuple(driver.execute_script("const v = document.getElementById('view'); return [v.width, v.height];"))


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.driver = chromium(SCRATCH)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def open(self, query=""):
        self.driver.get("file://" + PAGE + query)

    def assert_frame_is_recorders(self, frame, timing):
        rgb = canvas_rgb(self.driver)
        expected = recorded_rgb(frame, timing)
        self.assertTrue(rgb == expected, "frame %d, %s: %s" % (frame, timing, first_difference(rgb, expected)))

    def test_frames_equal_the_recorders(self):
        for timing in ("isa8", "vlb"):
            for frame in (1, 2, 85, 513):
                with self.subTest(timing=timing, frame=frame):
                    self.open("?timing=%s&frame=%d" % (timing, frame))
                    wait_for(
                        self.driver,
                        lambda c: c["state"] == "paused" and c["frame"] == str(frame),
                        "held at frame %d" % frame,
                    )
                    self.assert_frame_is_recorders(frame, timing)

    def test_frames_past_the_first_period_are_reached_by_one_and_the_page_says_so(self):
        # Each of these differs from its frame of the first period (at the band's
        # edge), so only the wait's phase moved on makes it right.
        notes = (
            "window.tubesNotes = []; document.addEventListener('DOMContentLoaded', () => {"
            " const n = document.getElementById('note'); new MutationObserver(() =>"
            " tubesNotes.push(n.textContent)).observe(n, {childList: true, characterData: true, subtree: true}); });"
        )
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": notes})
        for timing, frame in (("isa8", 1081), ("vlb", 8732), ("isa8", 99897)):
            with self.subTest(timing=timing, frame=frame):
                self.open("?timing=%s&frame=%d" % (timing, frame))
                wait_for(
                    self.driver,
                    lambda c: c["state"] == "paused" and c["frame"] == str(frame),
                    "held at frame %d" % frame,
                )
                self.assert_frame_is_recorders(frame, timing)
                seen = self.driver.execute_script("return tubesNotes;")
                self.assertTrue(seen[0].startswith("Going to frame %d..." % frame), seen)
                said = re.fullmatch(
                    r"Frame %d: the figure repeats every 512 frames, so the page ran (\d+) frames"
                    r" to get here, not %d\." % (frame, frame),
                    seen[-1],
                )
                self.assertIsNotNone(said, seen)
                self.assertLessEqual(int(said.group(1)), 2 * 513 + 1)

    def test_the_picture_shown_is_the_recorders_at_its_size_held_running_and_resized(self):
        self.open("?frame=85")
        wait_for(self.driver, lambda c: c["state"] == "paused" and c["frame"] == "85", "held at frame 85")
        size = view_size(self.driver)
        rgb = canvas_rgb(self.driver, "view")
        expected = recorded_rgb(85, "isa8", size)
        self.assertTrue(rgb == expected, "frame 85 at %dx%d: %s" % (size + (first_difference(rgb, expected, size[0]),)))

        # Running, each frame drawn over the last by the scaler's rectangles: the
        # picture as it stands when a frame has been drawn, before the next.
        try:
            for window in ((800, 600), (1000, 700)):
                self.driver.set_window_size(*window)
                self.open()
                wait_for(self.driver, lambda c: c["state"] == "running" and int(c["frame"] or 0) >= 2, "running")
                size = view_size(self.driver)
                frame, encoded = self.driver.execute_async_script(
                    "const done = arguments[0], screen = document.getElementById('screen');"
                    "const canvas = document.getElementById('view');"
                    "new MutationObserver(function () {"
                    "  const frame = +screen.dataset.frame; if (frame < 150) return;"
                    "  this.disconnect();" + CANVAS_RGB + " done([frame, rgbBase64]);"
                    "}).observe(screen, {attributes: true, attributeFilter: ['data-frame']});"
                )
                rgb = base64.b64decode(encoded)
                expected = recorded_rgb(frame, "isa8", size)
                self.assertTrue(
                    rgb == expected,
                    "frame %d at %dx%d: %s" % ((frame,) + size + (first_difference(rgb, expected, size[0]),)),
                )
        finally:
            self.driver.set_window_size(800, 600)

    def test_other_keys_leave_it_running_alt_enter_is_full_screen_and_space_ends_it(self):
        self.open()
        wait_for(self.driver, lambda c: c["state"] == "running" and int(c["frame"] or 0) >= 2, "running")
        ActionChains(self.driver).send_keys("a", Keys.ENTER, Keys.ESCAPE, Keys.ARROW_LEFT, Keys.F1, "7").perform()
        start = int(contract(self.driver)["frame"])
        # The keyboard hands over one byte a frame: 14 bytes for these keys.
        wait_for(self.driver, lambda c: int(c["frame"]) >= start + 40, "frames after the keys")
        self.assertEqual(contract(self.driver)["state"], "running")
        self.assertIsNone(contract(self.driver)["exitCode"])

        fullscreen = "return document.fullscreenElement !== null"
        ActionChains(self.driver).key_down(Keys.ALT).send_keys(Keys.ENTER).key_up(Keys.ALT).perform()
        WebDriverWait(self.driver, WAIT_S).until(lambda d: d.execute_script(fullscreen))
        ActionChains(self.driver).key_down(Keys.ALT).send_keys(Keys.ENTER).key_up(Keys.ALT).perform()
        WebDriverWait(self.driver, WAIT_S).until(lambda d: not d.execute_script(fullscreen))

        ActionChains(self.driver).send_keys(Keys.SPACE).perform()
        wait_for(self.driver, lambda c: c["state"] == "ended", "ended by Space")
        self.assertEqual(contract(self.driver)["exitCode"], "0")
        self.assertIn("exit code 0", message(self.driver))

        ActionChains(self.driver).send_keys(Keys.SPACE).perform()  # on the focused Start again button
        wait_for(self.driver, lambda c: c["state"] == "running" and c["exitCode"] is None, "started again")

    def test_sync_display_shows_every_frame_and_hiding_the_tab_pauses_it(self):
        self.open("?sync=display")
        wait_for(self.driver, lambda c: c["state"] == "running" and int(c["frame"] or 0) >= 2, "running")
        shown = self.driver.execute_async_script(
            "const done = arguments[0], s = document.getElementById('screen'), seen = [];"
            "new MutationObserver(() => { seen.push(+s.dataset.frame); if (seen.length === 30) done(seen); })"
            ".observe(s, {attributes: true, attributeFilter: ['data-frame']});"
        )
        self.assertEqual(shown, list(range(shown[0], shown[0] + 30)), "one emulated frame per display refresh")

        self.driver.minimize_window()  # the page is hidden now
        try:
            wait_for(self.driver, lambda c: c["state"] == "paused", "paused while hidden")
            held = int(contract(self.driver)["frame"])
            self.driver.execute_script("return new Promise(r => setTimeout(r, 300));")
            self.assertEqual(int(contract(self.driver)["frame"]), held)
            # The frame shown when it runs again, taken by the page itself the
            # moment its state changes, so a slow poll from here cannot count
            # frames that were shown at the display's pace after it.
            self.driver.execute_script(
                "const s = document.getElementById('screen'); window.resumedAt = null;"
                "new MutationObserver((m, o) => { if (s.dataset.state === 'running') {"
                " window.resumedAt = +s.dataset.frame; o.disconnect(); } })"
                ".observe(s, {attributes: true, attributeFilter: ['data-state']});"
            )
        finally:
            self.driver.maximize_window()
            self.driver.set_window_size(800, 600)
        wait_for(self.driver, lambda c: c["state"] == "running", "running again")
        # Going on from where it stopped: no burst of frames to catch up.
        resumed = self.driver.execute_script("return window.resumedAt;")
        self.assertIsNotNone(resumed)
        self.assertLessEqual(resumed, held + 5)

    def test_f12_saves_the_frame_held_as_png_and_space_ends_it(self):
        downloads = tempfile.mkdtemp(dir=SCRATCH)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
        self.open("?frame=85")
        wait_for(self.driver, lambda c: c["state"] == "paused" and c["frame"] == "85", "held at frame 85")
        ActionChains(self.driver).send_keys(Keys.F12).perform()
        path = os.path.join(downloads, "tubes-frame-85.png")
        WebDriverWait(self.driver, WAIT_S).until(lambda d: os.path.exists(path))
        with open(path, "rb") as file:
            self.assertEqual(png_rgb.decode(file.read()), (320, 200, recorded_rgb(85, "isa8")))
        self.assertEqual(contract(self.driver)["state"], "paused")
        ActionChains(self.driver).send_keys(Keys.SPACE).perform()  # the held picture ends as the running one does
        wait_for(self.driver, lambda c: c["state"] == "ended" and c["exitCode"] == "0", "ended from frame 85")
        self.assertEqual(contract(self.driver)["frame"], "85")

    def test_bad_parameters_are_named_and_nothing_starts(self):
        # A control character makes a value bad and is shown escaped; a value is
        # shown at most 64 characters long, characters and not bytes, however
        # long (a value past the stack's size once overran it).
        timings = "is not one of isa8, isa16, vlb, instant"
        syncs = "is not one of clock, display"
        frames = "is not a decimal number from 1 to 1000000"
        cases = [
            ("timing=fast", "timing: 'fast'", timings),
            ("sync=often", "sync: 'often'", syncs),
            ("frame=0", "frame: '0'", frames),
            ("timing=vlb&frame=12x", "frame: '12x'", frames),
            ("timing=isa8%00x", "timing: 'isa8\\x00x'", timings),
            ("timing=isa8%00", "timing: 'isa8\\x00'", timings),
            ("sync=clock%0A", "sync: 'clock\\n'", syncs),
            ("frame=12%1B%7F", "frame: '12\\x1b\\x7f'", frames),
            ("timing=isa8%C2%85", "timing: 'isa8\\u0085'", timings),
            ("timing=" + "x" * 64, "timing: '" + "x" * 64 + "'", timings),
            ("timing=" + "x" * 65, "timing: '" + "x" * 63 + "\u2026'", timings),
            ("sync=" + "%C3%A9" * 100, "sync: '" + "\u00e9" * 63 + "\u2026'", syncs),
            ("timing=" + "%01" * 70, "timing: '" + "\\x01" * 63 + "\u2026'", timings),
            ("frame=" + "9" * 200000, "frame: '" + "9" * 63 + "\u2026'", frames),
        ]
        for query, named, accepted in cases:
            with self.subTest(query=query[:80]):
                self.open("?" + query)
                WebDriverWait(self.driver, WAIT_S).until(lambda d: message(d) is not None)
                text = message(self.driver)
                self.assertIn(named + " " + accepted, text)
                self.assertEqual(contract(self.driver), {"frame": None, "state": None, "exitCode": None})

    def test_the_file_alone_from_disk_a_server_and_an_iframe(self):
        alone = tempfile.mkdtemp(dir=SCRATCH)
        shutil.copy(PAGE, alone)
        self.driver.get("file://" + os.path.join(alone, "tubes.html") + "?frame=85")
        wait_for(self.driver, lambda c: c["state"] == "paused" and c["frame"] == "85", "copied file at frame 85")
        self.assert_frame_is_recorders(85, "isa8")

        with open(os.path.join(alone, "embed.html"), "w") as file:
            file.write(
                '<!doctype html><iframe src="tubes.html?frame=2" width="640" height="480"'
                ' allow="fullscreen"></iframe>'
            )

        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=alone))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            self.driver.get("http://127.0.0.1:%d/embed.html" % server.server_port)
            self.driver.switch_to.frame(self.driver.find_element("tag name", "iframe"))
            wait_for(self.driver, lambda c: c["state"] == "paused" and c["frame"] == "2", "iframe at frame 2")
            self.assert_frame_is_recorders(2, "isa8")
        finally:
            self.driver.switch_to.default_content()
            server.shutdown()
            server.server_close()


class Phone(unittest.TestCase):
    """A touch screen and no keyboard, in portrait and in landscape."""

    PORTRAIT = {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True}

    @classmethod
    def setUpClass(cls):
        cls.driver = chromium(SCRATCH, mobile=headless_chromium.PHONE)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def tap(self, element=None):
        actions = ActionBuilder(self.driver, mouse=PointerInput(interaction.POINTER_TOUCH, "finger"))
        if element is None:
            actions.pointer_action.move_to_location(195, 300)
        else:
            actions.pointer_action.move_to(element)
        actions.pointer_action.pointer_down().pause(0.05).pointer_up()
        actions.perform()

    def fits(self):
        return self.driver.execute_script(
            "const e = document.documentElement, v = document.getElementById('view').getBoundingClientRect();"
            "return e.scrollWidth <= innerWidth && e.scrollHeight <= innerHeight && v.left >= 0 && v.top >= 0"
            " && v.right <= innerWidth + 0.5 && v.bottom <= innerHeight + 0.5"
            " && Math.abs(v.width * 3 - v.height * 4) < 2"
            " && Math.max(v.width / innerWidth, v.height / innerHeight) > 0.99;"
        )

    def test_tap_and_the_end_control_end_it(self):
        # The controls are the page's hint: shown for a few seconds at the
        # start (seen as it happens, however late the test looks), then gone
        # until a tap.
        watch = self.driver.execute_cdp_cmd(
            "Page.addScriptToEvaluateOnNewDocument",
            {
                "source": (
                    "new MutationObserver(function () {"
                    "  const c = document.getElementById('controls');"
                    "  if (c && !c.classList.contains('hidden')) window.hintShown = true;"
                    "}).observe(document, {subtree: true, attributes: true, attributeFilter: ['class']});"
                )
            },
        )
        try:
            self.driver.get("file://" + PAGE)
        finally:
            self.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", watch)
        wait_for(self.driver, lambda c: c["state"] == "running" and c["frame"] is not None, "running")
        self.assertTrue(self.fits(), "portrait: the picture does not fit")
        end = self.driver.find_element("id", "end")
        WebDriverWait(self.driver, WAIT_S).until(lambda d: d.execute_script("return window.hintShown === true"))
        WebDriverWait(self.driver, WAIT_S).until(
            lambda d: d.execute_script("return document.getElementById('controls').classList.contains('hidden')")
        )
        # Hidden, they fade out over the CSS transition: a first look may still see them whole.
        WebDriverWait(self.driver, WAIT_S).until(
            lambda d: d.execute_script("return getComputedStyle(document.getElementById('controls')).opacity === '0'")
        )
        self.tap()
        WebDriverWait(self.driver, WAIT_S).until(
            lambda d: d.execute_script("return getComputedStyle(document.getElementById('controls')).opacity === '1'")
        )
        self.tap(end)
        wait_for(self.driver, lambda c: c["state"] == "ended", "ended by the end control")
        self.assertEqual(contract(self.driver)["exitCode"], "0")

        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", dict(self.PORTRAIT, width=844, height=390))
        try:
            WebDriverWait(self.driver, WAIT_S).until(lambda d: d.execute_script("return innerWidth > innerHeight"))
            WebDriverWait(self.driver, WAIT_S).until(lambda d: self.fits())
        finally:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


if __name__ == "__main__":
    PAGE, TUBES = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    SCRATCH = tempfile.mkdtemp(prefix="tubes-browser-")
    try:
        unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
