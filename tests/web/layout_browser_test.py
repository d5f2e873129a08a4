#!/usr/bin/env python3
"""The inspector page laid out on a laptop (1366x768), a desktop (1920x1080),
a window just wide enough for two columns (920x800) and a phone (390x844,
touch) in headless Chromium: no panel's text cut or running
out of its box, nothing wider than the window, the tour's text and the panel it
speaks of on screen at every stop, the phone's order and touch hints, and the
panels folded and moved by keyboard, kept when the page opens again.

Usage: layout_browser_test.py INSPECT_HTML [unittest options]"""
import os
import shutil
import sys
import tempfile
import unittest

from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

from browser_test import chromium
import headless_chromium  # tools/, which browser_test puts on the path

PAGE = SCRATCH = None
WAIT_S = headless_chromium.WAIT_S
TOUR_STOPS = 9

# What is cut or sticks out, as a list of sentences: every visible panel inside
# the window's width, and every piece of text inside its panel and inside each
# box between them that clips (overflow other than visible). The boxes made to
# scroll or pan their content (the source and operations lists, the page views,
# the plot) are held whole inside their panel instead.
PROBLEMS = """
const problems = [];
const width = document.documentElement.clientWidth;
const scrolls = el => el.matches('.scroll, .page, .plot');
const inside = (a, b) => a.left >= b.left - 0.5 && a.right <= b.right + 0.5
    && a.top >= b.top - 0.5 && a.bottom <= b.bottom + 0.5;
const name = el => el.id ? '#' + el.id : el.tagName.toLowerCase() + (el.className ? '.' + el.className : '');
for (const panel of document.querySelectorAll('.panel')) {
  const box = panel.getBoundingClientRect();
  if (box.width === 0) continue;  // hidden
  if (box.left < -0.5 || box.right > width + 0.5)
    problems.push(`${panel.id} spans ${box.left}-${box.right} of ${width}`);
  for (const el of panel.querySelectorAll('.scroll, .page, .plot, input, select, button, canvas')) {
    const r = el.getBoundingClientRect();
    if (r.width > 0 && !inside(r, box)) problems.push(`${panel.id}: ${name(el)} sticks out`);
  }
  const walker = document.createTreeWalker(panel, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.textContent.trim() || node.parentElement.closest("details:not([open]) > :not(summary)")) continue;
    const clips = [];
    let scrolled = false;
    for (let el = node.parentElement; el && el !== panel; el = el.parentElement) {
      if (scrolls(el)) { scrolled = true; break; }
      const style = getComputedStyle(el);
      if (style.overflowX !== 'visible' || style.overflowY !== 'visible' || el.tagName === 'BUTTON') clips.push(el);
    }
    if (scrolled) continue;
    clips.push(panel);
    const range = document.createRange();
    range.selectNodeContents(node);
    for (const r of range.getClientRects()) {
      if (r.width === 0) continue;
      for (const el of clips) {
        if (!inside(r, el.getBoundingClientRect())) {
          problems.push(`${panel.id}: "${node.textContent.trim().slice(0, 40)}" cut by ${name(el)}`);
          break;
        }
      }
    }
  }
}
if (document.documentElement.scrollWidth > width)
  problems.push(`the page is ${document.documentElement.scrollWidth} wide in a window of ${width}`);
return [...new Set(problems)];
"""

# Where the tour's text and the highlighted panel stand in the window.
PLACES = """
const box = el => { const b = el.getBoundingClientRect();
  return {top: b.top, bottom: b.bottom, height: b.height, left: b.left, right: b.right}; };
const tour = document.getElementById('tour');
const lit = [...document.querySelectorAll('.panel.highlight')];
return {tour: box(tour), sticky: getComputedStyle(tour).position === 'sticky', window: innerHeight,
        panels: lit.map(p => p.id), panel: lit.length ? box(lit[0]) : null,
        title: document.getElementById('tour-stop').textContent};
"""

# The panels from the top of the page down (left before right at the same height).
ORDER = """
return [...document.querySelectorAll('main .panel:not([hidden])')]
  .map(p => { const b = p.getBoundingClientRect(); return [b.top + scrollY, b.left, p.id]; })
  .sort((a, b) => a[0] - b[0] || a[1] - b[1]).map(p => p[2]);
"""


def state(driver):
    return driver.execute_script(
        "const d = document.getElementById('screen').dataset;"
        "return {steps: d.steps, state: d.state, frame: d.frame, op: d.op};"
    )


def wait_for(driver, condition, what):
    return headless_chromium.wait_for(driver, state, condition, what)


class Layout:
    maxDiff = None
    """The checks, at the size a subclass opens its browser at."""

    size = None  # (width, height) CSS pixels
    touch = False

    @classmethod
    def setUpClass(cls):
        if cls.touch:
            cls.driver = chromium(SCRATCH, mobile=headless_chromium.PHONE)
        else:
            cls.driver = chromium(SCRATCH)
            width, height = cls.size
            cls.driver.execute_cdp_cmd(
                "Emulation.setDeviceMetricsOverride",
                {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False},
            )

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def open(self, query):
        self.driver.get("file://" + PAGE + query)
        self.driver.execute_script("localStorage.clear()")
        self.driver.get("file://" + PAGE + query)
        return wait_for(self.driver, lambda s: s["state"] == "paused", "paused at " + query)

    def tap(self, element_id):
        """A button pressed as this screen presses it: a tap on a phone, a click on a desktop."""
        steps = int(state(self.driver)["steps"])
        self.driver.find_element("id", element_id).click()
        return wait_for(self.driver, lambda s: int(s["steps"]) == steps + 1 and s["state"] == "paused", element_id)

    def assertWhole(self, where):
        self.assertEqual(self.driver.execute_script(PROBLEMS), [], where)

    def test_every_tour_stop_shows_its_text_and_its_panel_whole_and_nothing_cut(self):
        self.open("?frame=5")
        self.assertWhole("before the tour")
        # The screen as the monitor shows it: 4:3, as tubes.html and the what-ifs.
        width, height = self.driver.execute_script(
            "const b = document.getElementById('screen').getBoundingClientRect(); return [b.width, b.height];"
        )
        self.assertAlmostEqual(width / height, 4 / 3, delta=0.01)
        self.assertEqual(self.driver.execute_script("return innerHeight"), self.size[1])
        for stop in range(1, TOUR_STOPS + 1):
            self.tap("tour-start" if stop == 1 else "tour-next")
            places = self.driver.execute_script(PLACES)
            where = "stop %d (%s)" % (stop, places["title"])
            self.assertTrue(places["title"].startswith("Stop %d of" % stop), where)
            self.assertEqual(len(places["panels"]), 1, where)
            tour, panel, window = places["tour"], places["panel"], places["window"]
            # The stop's text whole on screen.
            self.assertGreaterEqual(tour["top"], -0.5, where)
            self.assertLessEqual(tour["bottom"], window + 0.5, where)
            # Its panel below the text, where the text stays put over its
            # column or the panel follows it in one column; as much of it on
            # screen as fits there.
            beside = places["sticky"] and (panel["right"] <= tour["left"] or panel["left"] >= tour["right"])
            above = panel["top"] < tour["top"]
            if places["sticky"] and not beside and above:
                self.assertLessEqual(panel["bottom"], tour["top"] + 0.5, where + ": the panel is under the text")
            top = 0 if beside or above else tour["bottom"]
            self.assertGreaterEqual(panel["top"], top - 0.5, where + ": its top is off screen")
            shown = min(panel["bottom"], window) - max(panel["top"], top)
            gaps = 17  # a panel's margin above and below the text
            self.assertGreaterEqual(shown, min(panel["height"], window - top - gaps), where)
            self.assertWhole(where)
        self.driver.find_element("id", "tour-off").click()
        WebDriverWait(self.driver, WAIT_S).until(lambda d: not d.find_element("id", "tour").is_displayed())
        self.assertWhole("after the tour")

    def test_what_if_a_pixel_s_chain_and_the_source_tabs_fit(self):
        self.open("?frame=48&op=3000&whatif=no-latches&pixel=300,120")
        WebDriverWait(self.driver, WAIT_S).until(
            lambda d: d.find_element("id", "whatif").get_attribute("data-variant") == "no-latches"
        )
        self.assertWhole("the what-if shown")
        for tab in ("ops", "chain", "path"):
            self.driver.find_element("css selector", '[data-tab="%s"]' % tab).click()
            self.assertWhole("the %s tab" % tab)
        self.assertGreater(len(self.driver.find_elements("css selector", "#chain li")), 2)


class Laptop(Layout, unittest.TestCase):
    size = (1366, 768)

    def test_panels_fold_and_move_by_keyboard_and_stay_so(self):
        self.open("?frame=48&op=3000")
        before = self.driver.execute_script(ORDER)
        fold = self.driver.find_element("css selector", "#panel-cost h2 .fold")
        self.assertEqual(fold.get_attribute("aria-expanded"), "true")
        fold.send_keys(Keys.ENTER)  # focused by the keyboard, then pressed
        self.assertEqual(fold.get_attribute("aria-expanded"), "false")
        self.assertFalse(self.driver.find_element("id", "cost-now-rows").is_displayed())
        # Space on a focused button presses it and nothing else: the program runs on.
        fold.send_keys(Keys.SPACE)
        self.assertEqual(fold.get_attribute("aria-expanded"), "true")
        self.assertEqual(state(self.driver)["state"], "paused")
        fold.send_keys(Keys.SPACE)
        # Events down past Source, and Screen up past the controls.
        self.driver.find_element("css selector", "#panel-events h2 .move button:last-child").send_keys(Keys.ENTER)
        self.driver.find_element("css selector", "#panel-screen h2 .move button:first-child").send_keys(Keys.ENTER)
        # The arrow pressed keeps the focus, so that it can be pressed again.
        self.assertEqual(
            self.driver.execute_script("return document.activeElement.closest('.panel').id"), "panel-screen"
        )
        moved = self.driver.execute_script(ORDER)
        self.assertNotEqual(moved, before)
        column = self.driver.execute_script("return [...document.querySelectorAll('main .panel')].map(p => p.id)")
        self.assertLess(column.index("panel-screen"), column.index("panel-controls"))
        self.assertLess(column.index("panel-source"), column.index("panel-events"))
        self.assertWhole("moved and folded")
        # Folded, the counters' texts wait and the screen's picture does not;
        # unfolded, the counters catch up with the step taken meanwhile.
        total = "return document.querySelector('#counters tr.total td:nth-child(2)').textContent"
        picture = "return document.getElementById('screen').toDataURL()"
        counted, shown = self.driver.execute_script(total), self.driver.execute_script(picture)
        for panel in ("panel-counters", "panel-screen"):
            self.driver.find_element("css selector", "#%s h2 .fold" % panel).click()
        steps = int(state(self.driver)["steps"])
        self.driver.find_element("id", "step-frame").click()
        wait_for(self.driver, lambda s: int(s["steps"]) == steps + 1 and s["state"] == "paused", "a frame on")
        self.assertEqual(self.driver.execute_script(total), counted)
        self.assertNotEqual(self.driver.execute_script(picture), shown)
        for panel in ("panel-counters", "panel-screen"):
            self.driver.find_element("css selector", "#%s h2 .fold" % panel).click()
        self.assertEqual(self.driver.execute_script(total), state(self.driver)["op"])
        # Opened again (a new moment, the same browser): as the reader left it.
        self.driver.get("file://" + PAGE + "?frame=20&op=100")
        wait_for(self.driver, lambda s: s["state"] == "paused", "paused again")
        self.assertEqual(self.driver.execute_script(ORDER), moved)
        self.assertEqual(
            self.driver.find_element("css selector", "#panel-cost h2 .fold").get_attribute("aria-expanded"), "false"
        )
        # The tour unfolds the panel it speaks of.
        self.driver.get("file://" + PAGE + "?frame=48&tour=7")
        wait_for(self.driver, lambda s: s["state"] == "paused", "at stop 8")
        self.assertTrue(self.driver.find_element("id", "cost-now-rows").is_displayed())
        # Panels as at first: the page's own order, all open, and nothing kept for next time.
        self.driver.find_element("id", "tour-off").click()
        self.driver.find_element("css selector", "#panel-counters h2 .fold").click()
        self.driver.find_element("id", "panels-reset").click()
        self.assertEqual(self.driver.execute_script(ORDER), before)
        self.assertEqual(self.driver.find_elements("css selector", ".panel.folded"), [])
        self.assertIsNone(self.driver.execute_script("return localStorage.getItem('tubes-inspect-panels')"))


class Desktop(Layout, unittest.TestCase):
    size = (1920, 1080)


class TwoNarrowColumns(Layout, unittest.TestCase):
    """Just wide enough for two columns, where the second is at its narrowest."""

    size = (920, 800)


class Phone(Layout, unittest.TestCase):
    size = (390, 844)
    touch = True

    def test_the_screen_and_the_controls_come_first_with_touch_hints(self):
        self.open("?frame=48&op=3000")
        order = self.driver.execute_script(ORDER)
        self.assertEqual(order[:2], ["panel-screen", "panel-controls"])
        texts = self.driver.execute_script(
            "return [...document.querySelectorAll('button')].map(b => b.textContent)"
            ".concat([document.getElementById('keys').textContent])"
        )
        for words in texts:
            self.assertNotRegex(words, r"\bF\d+\b|\bEsc\b|Shift\+|[Ww]heel", words)
        self.assertIn("Tap", texts[-1])
        # Every button a finger's size, the panels' own too.
        small = self.driver.execute_script(
            "return [...document.querySelectorAll('button')].filter(b => b.offsetParent)"
            ".map(b => [b.getAttribute('aria-label') || b.textContent, b.getBoundingClientRect()])"
            ".filter(([, r]) => r.height < 40 || r.width < 40).map(([name]) => name)"
        )
        self.assertEqual(small, [])
        # On the tour: the screen, the stop's text, its panel, then the controls.
        self.tap("tour-start")
        self.tap("tour-next")
        order = self.driver.execute_script(ORDER)
        lit = self.driver.execute_script("return document.querySelector('.panel.highlight').id")
        self.assertEqual(order[:4], ["panel-screen", "tour", lit, "panel-controls"])
        # A tap on the plot names the operation under it, as the hint says.
        self.assertEqual(self.driver.find_element("id", "hover").text, "")
        self.driver.find_element("id", "plot").click()
        self.assertRegex(self.driver.find_element("id", "hover").text, r"operation \d+: |: no operation$")

    def test_two_fingers_zoom_the_page_views(self):
        self.open("?frame=48&op=3000")
        view = self.driver.find_element("id", "shown").find_element("xpath", "../..")
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", view)
        box = self.driver.execute_script(
            "const b = arguments[0].getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2];", view
        )
        x, y = box
        scale = "return document.getElementById('shown-inner').style.transform"
        self.assertIn("scale(1)", self.driver.execute_script(scale))

        def touch(kind, spread):
            fingers = [{"x": x - spread, "y": y, "id": 1}, {"x": x + spread, "y": y, "id": 2}]
            self.driver.execute_cdp_cmd(
                "Input.dispatchTouchEvent", {"type": kind, "touchPoints": [] if kind == "touchEnd" else fingers}
            )

        touch("touchStart", 10)
        for spread in (15, 20, 25, 30, 40):
            touch("touchMove", spread)
        touch("touchEnd", 0)
        headless_chromium.wait_for(
            self.driver, lambda d: d.execute_script(scale), lambda t: "scale(1)" not in t, "the page views zoomed in"
        )


if __name__ == "__main__":
    PAGE = os.path.abspath(sys.argv[1])
    SCRATCH = tempfile.mkdtemp(prefix="tubes-layout-browser-")
    try:
        unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
