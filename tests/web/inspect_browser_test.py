#!/usr/bin/env python3
"""The inspector page in a real headless Chromium: its screen against the Linux
recorder's frames, its steps against the desktop stepper's, a link opened again,
the tour, nothing asked of the browser while paused, a phone's one column, and
tubes.html's link to it.

Usage: inspect_browser_test.py INSPECT_HTML TUBES_HTML TUBES_BINARY STEPPER_POSITIONS [unittest options]"""
import functools
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

import png_rgb
from browser_test import canvas_rgb, chromium, first_difference
import headless_chromium  # tools/, which browser_test puts on the path

PAGE = TUBES_HTML = TUBES = POSITIONS = SCRATCH = None
WAIT_S = headless_chromium.WAIT_S


def contract(driver):
    return driver.execute_script(
        "const s = document.getElementById('screen'), d = s.dataset;"
        "return {frame: d.frame, op: d.op, operations: d.operations, steps: d.steps, state: d.state,"
        " beam: document.getElementById('beam-text').textContent,"
        " mark: document.getElementById('last-mark').textContent,"
        " message: document.getElementById('message').hidden ? null"
        " : document.getElementById('message-text').textContent};"
    )


def wait_for(driver, condition, what):
    return headless_chromium.wait_for(driver, contract, condition, what)


def panels(driver):
    """What the registers and counters panels say, and the status line."""
    return driver.execute_script(
        "const t = id => document.getElementById(id).innerText;"
        "return {registers: t('registers'), counters: t('counters'), status: t('status'),"
        " last: t('last'), beam: t('beam-text')};"
    )


@functools.lru_cache(maxsize=None)
def recorded_rgb(frame, timing):
    """Frame `frame` as the Linux recorder writes it."""
    path = os.path.join(SCRATCH, "recorded-%s-%d.png" % (timing, frame))
    subprocess.run(
        [TUBES, "record", "--first", str(frame), "--frames", str(frame), "--timing", timing, "--output", path],
        check=True,
        stdout=subprocess.DEVNULL,
    )
    with open(path, "rb") as file:
        width, height, rgb = png_rgb.decode(file.read())
    assert (width, height) == (320, 200)
    return rgb


def beam_line(state):
    return int(re.search(r"line (\d+)", state["beam"]).group(1))


class Inspector(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.driver = chromium(SCRATCH)
        cls.driver.set_window_size(1400, 1000)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def open(self, query=""):
        self.driver.get("file://" + PAGE + query)

    def open_paused(self, query):
        self.open(query)
        return wait_for(self.driver, lambda c: c["state"] == "paused", "paused at " + query)

    def press(self, key):
        """A key, and the stop it leads to."""
        steps = int(contract(self.driver)["steps"])
        ActionChains(self.driver).send_keys(key).perform()
        return wait_for(
            self.driver, lambda c: int(c["steps"]) == steps + 1 and c["state"] == "paused", "the stop after " + key
        )

    def test_the_screen_is_the_monitor_as_the_recorder_shows_it(self):
        # At a frame's first stop the retrace has just begun: the monitor holds
        # the whole of the frame before.
        for timing in ("isa8", "vlb"):
            for frame in (1, 85):
                with self.subTest(timing=timing, frame=frame):
                    state = self.open_paused("?frame=%d&timing=%s" % (frame + 1, timing))
                    self.assertEqual((state["frame"], state["op"]), (str(frame + 1), "1"))
                    rgb, expected = canvas_rgb(self.driver), recorded_rgb(frame, timing)
                    self.assertTrue(rgb == expected, first_difference(rgb, expected))
        # Within a frame: rows the beam has scanned are this frame's, the rest the last one's.
        state = self.open_paused("?frame=85&op=8000")
        line = beam_line(state)
        self.assertTrue(100 < line < 300, state)
        rgb, now, before = canvas_rgb(self.driver), recorded_rgb(85, "isa8"), recorded_rgb(84, "isa8")
        self.assertNotEqual(now, before)
        row = 320 * 3
        for r in range(200):
            if 2 * r + 1 < line:
                self.assertEqual(rgb[r * row : (r + 1) * row], now[r * row : (r + 1) * row], "row %d" % r)
            elif 2 * r > line + 1:
                self.assertEqual(rgb[r * row : (r + 1) * row], before[r * row : (r + 1) * row], "row %d" % r)

    def test_the_plot_reads_down_from_the_retrace(self):
        # Row 0 is line 412, where the retrace begins and the frame period
        # starts; line 0 is marked 37 rows down. The ring is the beam.
        where = (
            "const f = id => parseFloat(document.getElementById(id).style.top) / 100;"
            "return [f('ring'), f('line0'), document.getElementById('line0').hidden];"
        )
        for query in ("?frame=48&op=1", "?frame=48&op=3000", "?frame=48&op=14000"):
            state = self.open_paused(query)
            line = beam_line(state)
            ring, line0, hidden = self.driver.execute_script(where)
            self.assertAlmostEqual(ring, ((line - 412) % 449 + 0.5) / 449, places=6, msg=query)
            self.assertAlmostEqual(line0, 37 / 449, places=6)
            self.assertFalse(hidden)
        self.assertEqual(beam_line(self.open_paused("?frame=48&op=1")), 412)

    def test_steps_stop_where_the_desktop_steppers_do(self):
        keys = {"o": "o", "m": "m", "b": "b", "f": "f"}
        cases = [("isa8", "oommmmbbfbmofoo"), ("vlb", "mmbbbffmmmmo"), ("instant", "fbbmof"), ("isa16", "ffff")]
        for timing, steps in cases:
            with self.subTest(timing=timing, steps=steps):
                out = subprocess.run([POSITIONS, timing, steps], check=True, capture_output=True, text=True).stdout
                desktop = [json.loads(line) for line in out.splitlines()]
                self.assertEqual(len(desktop), len(steps) + 1)
                seen = [self.open_paused("?frame=0&op=1&timing=" + timing)]
                for step in steps:
                    seen.append(self.press(keys[step]))
                for i, (page, there) in enumerate(zip(seen, desktop)):
                    where = "stop %d (after %r)" % (i, steps[:i])
                    self.assertEqual(
                        (page["frame"], page["op"], page["operations"]),
                        (str(there["frame"]), str(there["op"]), str(there["operations"])),
                        where,
                    )
                    self.assertEqual(
                        page["beam"].split(" (")[0], "beam: line %d, dot %d" % (there["line"], there["dot"]), where
                    )
                    if there["mark"]:
                        self.assertIn(there["mark"], page["mark"], where)

    def test_a_link_opens_on_the_same_registers_and_counters(self):
        for query, steps in (("?frame=30&timing=isa16", "bboom"), ("?frame=7", "mmmmm"), ("?frame=12&op=40", "fo")):
            with self.subTest(query=query, steps=steps):
                self.open_paused(query)
                for step in steps:
                    self.press(step)
                before, state = panels(self.driver), contract(self.driver)
                link = self.driver.find_element("id", "link").get_attribute("value")
                self.assertEqual(self.driver.current_url, link, "the address bar holds the moment")
                self.driver.get(link)
                wait_for(self.driver, lambda c: c["state"] == "paused", "the link opened")
                again = contract(self.driver)
                for key in ("frame", "op", "operations", "beam", "mark"):
                    self.assertEqual(again[key], state[key], key)
                self.assertEqual(panels(self.driver), before)

    def test_the_tour_visits_its_stops_in_order(self):
        # Each stop stands in frame 48 once its part of the frame is done: the
        # last operation shown is that part's last.
        self.open_paused("?frame=5")
        lasts = [
            "Input Status #1",
            "Start Address High",
            "DAC data",
            "write 0x00",
            "latches ->",
            "Graphics Mode",
            "Graphics Mode",
            "DAC data",
            "port 0x60",
        ]
        last_op = 0
        for stop, last in enumerate(lasts, 1):
            state = self.press("t")
            title = self.driver.find_element("id", "tour-stop").text
            self.assertTrue(title.startswith("Stop %d of %d" % (stop, len(lasts))), title)
            self.assertEqual(state["frame"], "48")
            self.assertGreater(int(state["op"]), last_op, "stop %d comes after stop %d" % (stop, stop - 1))
            last_op = int(state["op"])
            self.assertIn(last, panels(self.driver)["last"], stop)
            self.assertTrue(self.driver.find_element("id", "tour-text").text)
            self.assertEqual(len(self.driver.find_elements("css selector", ".panel.highlight")), 1)
        # Back a stop: the run is replayed to the stop before, in the same frame.
        state = self.press("T")
        self.assertTrue(self.driver.find_element("id", "tour-stop").text.startswith("Stop 8 of"))
        self.assertEqual(state["frame"], "48")
        self.assertLess(int(state["op"]), last_op)
        self.assertEqual(int(state["op"]), int(self.open_paused("?frame=5&tour=7")["op"]), "the same stop")
        # A link to a stop opens on it, with its text.
        state = self.open_paused("?frame=5&tour=4")
        self.assertTrue(self.driver.find_element("id", "tour-stop").text.startswith("Stop 5 of"))
        self.assertEqual(state["frame"], "48")
        link = self.driver.find_element("id", "link").get_attribute("value")
        self.assertIn("tour=4", link)
        self.open_paused(link[link.index("?") :])
        self.assertTrue(self.driver.find_element("id", "tour-stop").text.startswith("Stop 5 of"))
        # A link that names the operation opens on that operation exactly, the
        # tour's text shown only where the tour stops.
        state = self.open_paused("?frame=220&op=3240&timing=vlb&tour=4")
        self.assertEqual((state["frame"], state["op"]), ("220", "3240"))

    def test_what_if_runs_the_frame_again_and_says_whether_it_fits(self):
        # The figures are the second PC's: at vlb the frame's busy time is what
        # the recorder's --stats says of the same frame at vlb.
        stats = json.loads(
            subprocess.run(
                [
                    TUBES,
                    "record",
                    "--frames",
                    "48",
                    "--timing",
                    "vlb",
                    "--stats",
                    "--output",
                    os.path.join(SCRATCH, "whatif-48.png"),
                ],
                check=True,
                capture_output=True,
                text=True,
            )
            .stdout.strip()
            .splitlines()[-1]
        )
        for variant, fits in (("timing:vlb", "true"), ("no-latches", "false"), ("one-page", "true")):
            with self.subTest(variant=variant):
                self.open_paused("?frame=48&op=1&whatif=" + variant)
                panel = WebDriverWait(self.driver, WAIT_S).until(
                    lambda d: (
                        d.find_element("id", "whatif")
                        if d.find_element("id", "whatif").get_attribute("data-variant") == variant
                        else None
                    )
                )
                self.assertEqual(panel.get_attribute("data-fits"), fits)
                busy = float(panel.get_attribute("data-busy-us"))
                if variant == "timing:vlb":
                    self.assertAlmostEqual(busy, stats["busy_us"], places=1)
                if variant == "no-latches":
                    self.assertGreater(busy, stats["frame_us"], "longer than a refresh")
                self.assertTrue(panel.is_displayed())
                self.assertTrue(self.driver.find_element("id", "whatif-sentence").text)
        # A choice made on the page runs it too.
        self.open_paused("?frame=48&op=1")
        buttons = self.driver.find_elements("css selector", "#whatif-choices button")
        self.assertEqual([b.text for b in buttons][-2:], ["no-latches", "one-page"])
        self.driver.execute_script("arguments[0].scrollIntoView()", buttons[-1])
        buttons[-1].click()
        WebDriverWait(self.driver, WAIT_S).until(
            lambda d: d.find_element("id", "whatif").get_attribute("data-variant") == "one-page"
        )

    def test_a_latched_copy_says_what_it_moved_on_the_plot_and_the_export_and_f12_save_the_frame(self):
        # One operation after a drawer's end: its band's first latched-copy read.
        self.open_paused("?frame=48&tour=4")
        state = self.press("o")
        self.assertIn("read page", panels(self.driver)["last"])
        where = self.driver.find_element("id", "last-where").text
        line, dot = (int(n) for n in re.search(r"line (\d+), dot (\d+)", where).groups())
        hover = self.driver.execute_script(
            "const p = document.getElementById('plot'), b = p.getBoundingClientRect();"
            "p.dispatchEvent(new PointerEvent('pointermove', {clientX: b.left + (arguments[1] + 0.5) * b.width / 800,"
            " clientY: b.top + (arguments[0] + 0.5) * b.height / 449}));"
            "return document.getElementById('hover').innerText;",
            (line - 412) % 449,
            dot,
        )  # rows from the retrace
        self.assertIn("latched-copy read", hover)
        self.assertRegex(hover, r"-> latches( [0-9A-F]{2}){4}")
        self.assertRegex(hover, r"latches: plane 0 [0-9A-F]{2}, 1 [0-9A-F]{2}, 2 [0-9A-F]{2}, 3 [0-9A-F]{2}")
        self.assertTrue(
            self.driver.execute_script(
                "return !document.getElementById('hover-source-drawn').hidden"
                " || !document.getElementById('hover-source-shown').hidden"
            ),
            "the source byte is outlined",
        )

        downloads = tempfile.mkdtemp(dir=SCRATCH)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
        self.driver.find_element("id", "export-csv").click()
        path = os.path.join(downloads, "tubes-frame-48-events.csv")
        WebDriverWait(self.driver, WAIT_S).until(lambda d: os.path.exists(path))
        with open(path) as file:
            rows = file.read().splitlines()
        self.assertEqual(rows[0].split(",")[:2], ["frame", "op"])
        by_frame = {}
        for row in rows[1:]:
            by_frame[row.split(",")[0]] = by_frame.get(row.split(",")[0], 0) + 1
        last_total = self.driver.execute_script(
            "return +document.getElementById('counters').lastChild.children[2].textContent"
        )
        self.assertEqual(by_frame, {"47": last_total, "48": int(state["op"])})

        # F12: the screen as it stands, the canvas's pixels exactly.
        ActionChains(self.driver).send_keys(Keys.F12).perform()
        path = os.path.join(downloads, "tubes-frame-48-op-%s.png" % state["op"])
        WebDriverWait(self.driver, WAIT_S).until(lambda d: os.path.exists(path))
        with open(path, "rb") as file:
            self.assertEqual(png_rgb.decode(file.read()), (320, 200, canvas_rgb(self.driver)))

    def test_paused_it_asks_nothing_of_the_browser(self):
        # Count the animation frames and canvas draws the page asks for.
        added = self.driver.execute_cdp_cmd(
            "Page.addScriptToEvaluateOnNewDocument",
            {
                "source": """
            window.asked = {frames: 0, draws: 0};
            const raf = window.requestAnimationFrame.bind(window);
            window.requestAnimationFrame = f => { ++asked.frames; return raf(f); };
            const put = CanvasRenderingContext2D.prototype.putImageData;
            CanvasRenderingContext2D.prototype.putImageData = function () {
                ++asked.draws; return put.apply(this, arguments); };
        """
            },
        )
        try:
            self.open_paused("?frame=10&op=500")
            first = self.driver.execute_script("return Object.assign({}, asked)")
            self.driver.execute_script("return new Promise(r => setTimeout(r, 1000));")
            self.assertEqual(self.driver.execute_script("return Object.assign({}, asked)"), first)
            self.press("o")  # a step draws once, and asks for no frame
            after = self.driver.execute_script("return Object.assign({}, asked)")
            self.assertEqual(after["frames"], first["frames"])
            self.assertGreater(after["draws"], first["draws"])
        finally:
            self.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": added["identifier"]})

    def test_running_pausing_and_the_end(self):
        self.open()
        wait_for(self.driver, lambda c: c["state"] == "running" and int(c["frame"] or 0) >= 3, "running")
        ActionChains(self.driver).send_keys("p").perform()
        held = wait_for(self.driver, lambda c: c["state"] == "paused", "paused by P")
        self.driver.execute_script("return new Promise(r => setTimeout(r, 300));")
        self.assertEqual(contract(self.driver)["operations"], held["operations"])
        ActionChains(self.driver).send_keys(" ").perform()
        state = wait_for(self.driver, lambda c: c["state"] == "ended", "ended by Space")
        self.assertIn("exit code 0", state["message"])

    def test_bad_parameters_are_named_and_nothing_starts(self):
        # In tubes.html's words: the value quoted, escaped and cut at 64
        # characters; frames up to the billion the seek shortcut reaches.
        frames = "is not a decimal number from 0 to 1000000000"
        for query, expected in (
            ("frame=x", "frame: 'x' " + frames),
            ("frame=1000000001", "frame: '1000000001' " + frames),
            ("frame=" + "9" * 100000, "frame: '" + "9" * 63 + "\u2026' " + frames),
            ("op=-1", "op: '-1' is not a decimal number from 0 to 10000000"),
            ("timing=fast%0A", "timing: 'fast\\n' is not one of isa8, isa16, vlb, instant"),
            ("frame=3&tour=9", "tour: '9' is not a decimal number from 0 to 8"),
            ("frame=3&mark=200", "mark: '200' is not a decimal number from 0 to "),
            ("frame=3&pixel=320,0", "pixel: '320,0' is not X,Y of the screen"),
            ("frame=3&pixel=1", "pixel: '1' is not X,Y of the screen"),
            ("frame=3&until=kind:nothing", "until: condition 'kind:nothing': no such kind"),
        ):
            with self.subTest(query=query[:40]):
                self.open("?" + query)
                state = wait_for(self.driver, lambda c: c["message"] is not None, "a message")
                self.assertTrue(state["message"].startswith(expected), state["message"][:200])
                self.assertLess(len(state["message"]), 200)
                self.assertIsNone(state["state"])
        # An operation past the end of its frame: it stops where the frame ended, and says so.
        state = self.open_paused("?frame=3&op=99999")
        self.assertEqual((state["frame"], state["op"]), ("4", "1"))
        self.assertIn("frame 3 has fewer than 99999", self.driver.find_element("id", "message-line").text)

    def test_a_link_s_pixel_opens_with_its_chain_back_to_the_pattern_row(self):
        # A mirrored row's pixel: the mirror's copy, the band's copy before it, the
        # drawer's copy of the pattern row, and the pattern row itself.
        self.open_paused("?frame=220&op=3240&timing=isa8&pixel=300,120")
        screen = self.driver.find_element("id", "screen")
        self.assertRegex(screen.get_attribute("data-source"), r"^(control|render)/\w+\.cpp:\d+$")
        steps = self.driver.execute_script(
            "return [...document.querySelectorAll('#chain li')].map(l => [l.dataset.kind, l.dataset.op])"
        )
        self.assertEqual([kind for kind, _ in steps[:2]], ["copy-write", "copy-read"])
        self.assertEqual(steps[-1], ["pattern-row", "0"])
        self.assertTrue(all(int(op) > 0 for _, op in steps[:-1]), steps)
        self.assertIn("pixel=300,120", self.driver.find_element("id", "link").get_attribute("value"))

    def test_the_pages_link_each_other_only_where_they_sit_side_by_side(self):
        alone, both, inspector_alone = (tempfile.mkdtemp(dir=SCRATCH) for _ in range(3))
        shutil.copy(TUBES_HTML, alone)
        shutil.copy(TUBES_HTML, both)
        shutil.copy(PAGE, both)
        shutil.copy(PAGE, inspector_alone)
        link_shown = "return !document.getElementById('inspect').hidden"
        back_shown = "return !document.getElementById('effect').hidden"

        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

        servers = []
        try:
            for folder in (alone, both, inspector_alone):
                server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=folder))
                threading.Thread(target=server.serve_forever, daemon=True).start()
                servers.append(server)
            for served in (False, True):
                with self.subTest(served=served):

                    def url(folder, server):
                        return "http://127.0.0.1:%d/" % server.server_port if served else "file://" + folder + "/"

                    self.driver.get(url(both, servers[1]) + "tubes.html?frame=40")
                    WebDriverWait(self.driver, WAIT_S).until(lambda d: d.execute_script(link_shown))
                    self.driver.execute_script("document.getElementById('inspect').click()")
                    WebDriverWait(self.driver, WAIT_S).until(lambda d: "inspect.html" in d.current_url)
                    state = wait_for(self.driver, lambda c: c["state"] == "paused", "the inspector on frame 40")
                    self.assertEqual(state["frame"], "40")
                    # And back: the effect on the frame the inspector shows.
                    WebDriverWait(self.driver, WAIT_S).until(lambda d: d.execute_script(back_shown))
                    self.driver.execute_script("document.getElementById('effect').click()")
                    WebDriverWait(self.driver, WAIT_S).until(lambda d: "tubes.html" in d.current_url)
                    WebDriverWait(self.driver, WAIT_S).until(
                        lambda d: d.execute_script(
                            "const s = document.getElementById('screen').dataset;"
                            "return s.frame === '40' && s.state === 'paused'"
                        )
                    )
                    self.driver.get(url(inspector_alone, servers[2]) + "inspect.html?frame=40")
                    wait_for(self.driver, lambda c: c["state"] == "paused", "the inspector alone on frame 40")
                    self.driver.execute_script("return new Promise(r => setTimeout(r, 1500));")
                    self.assertFalse(self.driver.execute_script(back_shown))
                    self.driver.get(url(alone, servers[0]) + "tubes.html?frame=40")
                    WebDriverWait(self.driver, WAIT_S).until(
                        lambda d: d.execute_script("return document.getElementById('screen').dataset.frame === '40'")
                    )
                    self.driver.execute_script("return new Promise(r => setTimeout(r, 1500));")
                    self.assertFalse(self.driver.execute_script(link_shown))
        finally:
            for server in servers:
                server.shutdown()
                server.server_close()


class Phone(unittest.TestCase):
    """A phone-sized touch screen: the panels in one column, nothing wider than it."""

    @classmethod
    def setUpClass(cls):
        cls.driver = chromium(SCRATCH, mobile=headless_chromium.PHONE)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def test_the_panels_stand_in_one_column(self):
        self.driver.get("file://" + PAGE + "?frame=20&op=3000")
        wait_for(self.driver, lambda c: c["state"] == "paused", "paused")
        boxes = self.driver.execute_script(
            "return [...document.querySelectorAll('.panel:not([hidden])')].map(p => {"
            " const b = p.getBoundingClientRect(); return [p.id, b.left, b.right, b.top, b.bottom]; });"
        )
        self.assertGreaterEqual(len(boxes), 6)
        width = self.driver.execute_script("return innerWidth")
        boxes.sort(key=lambda b: b[3])
        for (name, left, right, top, bottom), following in zip(boxes, boxes[1:] + [None]):
            self.assertGreaterEqual(left, 0, name)
            self.assertLessEqual(right, width + 0.5, name)
            if following:
                self.assertLessEqual(bottom, following[3] + 0.5, "%s overlaps %s" % (name, following[0]))
        self.assertLessEqual(self.driver.execute_script("return document.documentElement.scrollWidth"), width)
        # A tap on a step button steps.
        steps = int(contract(self.driver)["steps"])
        self.driver.find_element("id", "step-op").click()
        wait_for(self.driver, lambda c: int(c["steps"]) == steps + 1, "a step by touch")


if __name__ == "__main__":
    PAGE, TUBES_HTML, TUBES, POSITIONS = (os.path.abspath(a) for a in sys.argv[1:5])
    SCRATCH = tempfile.mkdtemp(prefix="tubes-inspect-browser-")
    try:
        unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
