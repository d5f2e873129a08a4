#!/usr/bin/env python3
"""Both inspectors driven by the same script of the controller's commands: the
desktop inspector off screen (inspect_script, its layout drawn as its window
draws it) and the inspector page in a headless Chromium, given each command as
a user gives it (its key from the command table, or its control). At every stop
both must stand at the same frame and operation, say the same (status, beam,
last operation, mark, link, registers, tour, the sine and the mirror) and draw
the same plot and the same picture of the sine and the mirror.

Usage: inspect_script_test.py INSPECT_HTML INSPECT_SCRIPT [unittest options]"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from browser_test import canvas_rgb, chromium
import headless_chromium  # tools/, which browser_test puts on the path

PAGE = SCRIPT = SCRATCH = None

# (timing, frame, script): steps of every size, the tour both ways, a plane
# view, a filter, zooms and the previous frame's plot; steps back, by scan line
# and to a condition, a source line clicked and a pixel's chain ("pixel:X.Y":
# a click on the screen's pixel X, Y; "line:N": on line N of the Source tab).
CASES = [
    (
        "isa8",
        220,
        "run-to=kind:plane-write,back-op,pixel:300.120,step-line,line:35,back-mark,back-frame,"
        "run-to=source:render/drawers.cpp:86,step-op,pixel:200.10,back-op",
    ),
    ("isa8", 40, "step-op,step-op,step-mark,step-band,filter:9,step-op,zoom-in,step-frame,plane,step-mark"),
    ("vlb", 100, "tour-next,tour-next,tour-next,tour-previous,step-op,previous-frame,zoom-busy,tour-off,step-band"),
    ("isa16", 7, "step-frame,step-band,step-band,zoom-in,zoom-out,zoom-whole,filter:0,step-mark"),
    # The sine's band in hand at three drawers, then the mirror part done and a block more.
    ("isa8", 48, "step-band,step-band,step-band,run-to=line:200,step-line,step-line"),
]


def background(row, x):
    return row[3 * x : 3 * x + 3]


def row_0_cleared(test, where, rows, here):
    # Zeros everywhere but the byte written last, which the view brightens.
    grey = bytes((0x41, 0x41, 0x41))
    test.assertEqual([x for x in range(312) if background(rows[0], x) != grey], [], where)


def tube_on_row_0(test, where, rows, here):
    # 16 pixels from x = byte_column x 8 + shift, as the sine panel works it out.
    x = here["sine"][5]
    grey = bytes((0x41, 0x41, 0x41))
    coloured = [p for p in range(320) if background(rows[0], p) != grey]
    test.assertTrue(coloured and x <= coloured[0] and coloured[-1] < x + 16, "%s: x %d, %s" % (where, x, coloured))
    test.assertGreater(len(coloured), 12, where)  # the tube's shades, a few of them dark as the background


def band_copied(test, where, rows, here):
    for r in range(1, 5):
        test.assertEqual(rows[r], rows[0], "%s: row %d" % (where, r))


def mirrored(test, where, rows, here):
    for j in range(17):
        for i in range(4):
            test.assertEqual(rows[75 + 4 * j + i], rows[4 * (16 - j) + i], "%s: block %d row %d" % (where, j, i))
    for d in range(72):
        test.assertEqual(rows[71 + d], rows[71 - d], "%s: 71 + %d" % (where, d))


# What each tour stop's text claims, as the panels show it there (frame 48 draws
# the page at 0xA000 while 0xA800 is on screen): register lines by block and
# name, words of the text that name what they show, the last operation, the
# last mark, this frame's counts of each kind of operation so far, and what the
# page being drawn holds, row by row, in its view.
CRTC, DAC, GC, SEQ = "CRTC", "DAC", "Graphics controller", "Sequencer"
SHOWN, DRAWN = "0x8000 (page 0xA800)", "0x0000 (page 0xA000)"
TOUR_CLAIMS = [
    {  # bit 3 just on; the start address the CRTC took up is the page on screen
        "registers": {("Input Status #1", "value"): "0x09 00001001", (CRTC, "start, latched"): SHOWN},
        "text": ("port 0x3DA", "bit 3", "line 412"),
        "last": ("Input Status #1 -> 0x09", "vertical retrace"),
        "mark": "retrace wait",
        "counts": {"status read": 1},
    },
    {  # one word to 0x3D4, index 0x0C: the drawn page's start; the latched one still the other
        "registers": {(CRTC, "index"): "12", (CRTC, "start address"): DRAWN, (CRTC, "start, latched"): SHOWN},
        "text": ("0x3D4", "0x0C"),
        "last": ("Start Address High <- 0x00", "shows from the next retrace"),
        "mark": "flip draw_page 0xA000",
        "counts": {"CRTC write": 1},
    },
    {  # entry 0 grey, level 16, written with blue; nothing left held
        "registers": {(DAC, "entry 0"): "16, 16, 16", (DAC, "held"): "16, 16, 16", (DAC, "component"): "0"},
        "text": ("level 16", "0x3C8", "0x3C9", "blue"),
        "last": ("DAC data <- 16",),
        "mark": "palette entry 0, level 16",
        "counts": {"DAC write": 3},
    },
    {  # all four planes; 20 words as 40 byte writes of zeros to row 0
        "registers": {(SEQ, "Map Mask"): "0x0F 1111"},
        "text": ("20 word", "40 byte writes", "row 0"),
        "last": ("write 0x00 -> page 0xA000 row 0", "Map Mask 1111"),
        "mark": "clear",
        "rows": row_0_cleared,
        "counts": {"plane write": 40, "sequencer write": 1},
    },
    {  # a latched copy ends the drawer; write mode 1 left on, all planes, replace
        "registers": {
            (GC, "write mode"): "1 (latches to planes)",
            (SEQ, "Map Mask"): "0x0F 1111",
            (GC, "function"): "0 (replace)",
        },
        "text": ("byte_column x 8 + shift", "row 200", "AND", "OR", "write mode 1"),
        "last": ("latches -> page 0xA000 row 0",),
        "mark": "drawer band 0",
        "rows": tube_on_row_0,
        "counts": {"latched-copy write": 1},
    },
    {  # 160 latched copies of band 0, then write mode 0 again
        "text": ("160 bytes", "rows, 1 to 4", "band 1"),
        "mark": "band copy band 0, bytes 160",
        "rows": band_copied,
        "counts": {"latched-copy read": 161, "latched-copy write": 161},
    },
    {  # the mirror's 17 blocks of 160 latched copies
        "text": ("band 16 - j", "rows 75 to 78", "rows 139 to 142"),
        "mark": "mirror",
        "rows": mirrored,
    },
    {  # entry 0 black again, with the blue write
        "registers": {(DAC, "entry 0"): "0, 0, 0", (DAC, "held"): "0, 0, 0", (DAC, "component"): "0"},
        "text": ("black", "blue write", "31.78 us a line"),
        "last": ("DAC data <- 0",),
        "mark": "palette entry 0, level 0",
        "counts": {"DAC write": 6},
        "band": "why the grey band is as tall as it is (frame 48 so far)",
    },
    {  # one read of port 0x60, not Space's 0x39
        "text": ("port 0x60", "0x39"),
        "last": ("keyboard data (port 0x60)",),
        "mark": "palette entry 0, level 0",
        "counts": {"other port read": 1},
        "band": "why the grey band is as tall as it is (frame 48 so far)",
    },
]

# Selenium's names for the keys of the command table (KeyboardEvent.code).
SPECIAL = {"Escape": Keys.ESCAPE, "Space": " ", "Enter": Keys.ENTER}
SPECIAL.update({"F%d" % n: getattr(Keys, "F%d" % n) for n in range(1, 13)})


def press(driver, code):
    """The key of a KeyboardEvent.code, "Shift+" before a chord: held while the key goes down."""
    shift = code.startswith("Shift+")
    code = code[len("Shift+") :] if shift else code
    key = code[3:].lower() if code.startswith("Key") else SPECIAL[code]
    actions = ActionChains(driver)
    if shift:
        actions.key_down(Keys.SHIFT).send_keys(key).key_up(Keys.SHIFT)
    else:
        actions.send_keys(key)
    actions.perform()


def page_state(driver):
    return driver.execute_script(
        "const s = document.getElementById('screen'), d = s.dataset, t = id => document.getElementById(id);"
        "const link = t('link').value ? new URL(t('link').value) : {search: ''};"
        "return {frame: d.frame, op: d.op, operations: d.operations, commands: d.commands, state: d.state,"
        " status: t('status').textContent, beam: t('beam-text').textContent, last: t('last').textContent,"
        " lastMark: t('last-mark').textContent, link: link.search,"
        " tour: t('tour').hidden ? '' : t('tour-stop').textContent,"
        " tourText: t('tour').hidden ? '' : t('tour-text').textContent,"
        " registers: [...document.querySelectorAll('#registers .register')].map(r => r.textContent),"
        " changed: [...document.querySelectorAll('#registers .register')].map(r => r.classList.contains('changed')),"
        " source: d.source, sourceTitle: t('source-title').textContent, chainTitle: t('chain-title').textContent,"
        " chain: [...document.querySelectorAll('#chain li')].map(l => [l.dataset.kind, Number(l.dataset.op)]),"
        " pathTitle: t('path-title').textContent,"
        " stages: [...document.querySelectorAll('#path-stages li')].map(l => l.textContent),"
        " rowsTitle: t('rows-title').textContent, condition: t('condition-text').textContent,"
        " bandNow: t('cost-now-arithmetic-title').textContent,"
        " counts: Object.fromEntries([...t('counters').children].map(r => [r.children[0].textContent.trim(),"
        " +r.children[1].textContent])),"
        " sine: ['phase', 'band', 'entry', 'byteColumn', 'shift', 'x', 'mirrorCopies']"
        "  .map(k => Number(t('panel-sine').dataset[k])),"
        " sineTexts: ['sine-text', 'sine-curve-text', 'mirror-text'].map(id => t(id).textContent)};"
    )


def desktop_words(script):
    """The script as inspect_script takes it: a pixel as the command's value."""
    words = []
    for word in script.split(","):
        if word.startswith("pixel:"):
            x, y = (int(n) for n in word[len("pixel:") :].split("."))
            word = "pixel:%d" % (y << 9 | x)
        words.append(word)
    return ",".join(words)


def fnv(rgb):
    """FNV-1a over the bytes, as inspect_script hashes its plot."""
    value = 0xCBF29CE484222325
    for byte in rgb:
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return str(value)


class SameScript(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.driver = chromium(SCRATCH)
        cls.driver.set_window_size(1400, 1000)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def give(self, model, word):
        """One command of the script, as a user gives it on the page."""
        if word.startswith("run-to="):
            # Typed into the Operations tab's field, Enter runs to it.
            self.driver.find_element("css selector", '[data-tab="ops"]').click()
            field = self.driver.find_element("id", "condition")
            field.clear()
            field.send_keys(word[len("run-to=") :] + Keys.ENTER)
            return
        name, _, value = word.partition(":")
        info = next(c for c in model["commands"] if c["id"] == name)
        if name == "pixel":
            # A click on the middle of the screen's pixel X, Y.
            x, y = (int(n) for n in value.split("."))
            # Whole in the window: Selenium's offsets are from the middle of the part in view.
            screen = self.driver.find_element("id", "screen")
            self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", screen)
            box = screen.rect
            dx = (x + 0.5) * box["width"] / 320 - box["width"] / 2
            dy = (y + 0.5) * box["height"] / 200 - box["height"] / 2
            ActionChains(self.driver).move_to_element_with_offset(screen, int(dx), int(dy)).click().perform()
        elif name == "line":
            self.driver.find_element("css selector", '[data-tab="source"]').click()
            rows = self.driver.find_elements("css selector", "#source-lines .file:not(.away) > div:not(.asm)")
            rows[int(value) - 1].click()
        elif name == "filter":
            self.driver.find_elements("css selector", "#counters input")[int(value)].click()
        elif name == "previous-frame":
            self.driver.find_element("id", "previous-frame").click()
        elif name == "fade":
            # The number typed into the field, taken once as it is left.
            self.driver.execute_script(
                "const f = document.getElementById('fade'); f.value = arguments[0];"
                " f.dispatchEvent(new Event('change'));",
                value,
            )
        elif info["keys"]:
            press(self.driver, info["keys"][0])
        else:
            self.driver.find_element("css selector", 'button[data-command="%s"]' % name).click()

    def walk(self, timing, frame, script):
        """Both inspectors through the script: at every stop, where it is and
        what the panels say, held equal; yields (stop's place, the desktop's
        JSON, the page's state) at each."""
        out = subprocess.run(
            [SCRIPT, timing, str(frame), desktop_words(script)], check=True, capture_output=True, text=True
        ).stdout
        desktop = [json.loads(line) for line in out.splitlines()]
        words = script.split(",")
        self.assertEqual(len(desktop), len(words) + 1)
        self.driver.get("file://%s?frame=%d&op=1&timing=%s" % (PAGE, frame, timing))
        headless_chromium.wait_for(self.driver, page_state, lambda s: s["state"] == "paused", "paused")
        model = json.loads(self.driver.execute_script("return UTF8ToString(Module._inspect_model())"))
        for i, there in enumerate(desktop):
            where = "stop %d (after %s)" % (i, ",".join(words[:i]) or "opening")
            if i:
                commands = int(page_state(self.driver)["commands"])
                self.give(model, words[i - 1])
                headless_chromium.wait_for(
                    self.driver,
                    page_state,
                    lambda s: int(s["commands"]) == commands + 1 and s["state"] == "paused",
                    where,
                )
            here = page_state(self.driver)
            self.same(where, here, there, desktop[i - 1] if i else None)
            yield where, there, here

    def test_both_inspectors_reach_the_same_stops_say_the_same_and_plot_the_same(self):
        for timing, frame, script in CASES:
            with self.subTest(timing=timing, frame=frame, script=script):
                for _ in self.walk(timing, frame, script):
                    pass

    def test_each_tour_stops_text_is_what_both_inspectors_panels_show_there(self):
        # The whole tour at the default timing: at each stop both inspectors say
        # the same (above), and what their panels show is what the stop's text
        # claims: the registers, the DAC entry and what it holds, the last
        # operation and mark, and the page's counts of this frame.
        # Writes fade over one operation, so that the page views show the bytes as they are.
        walk = self.walk("isa8", 5, ",".join(["fade:1"] + ["tour-next"] * len(TOUR_CLAIMS)))
        next(walk), next(walk)  # opened, and the fade set
        stops = []
        for number, claims in enumerate(TOUR_CLAIMS, 1):
            where, there, here = next(walk)  # the page stands at the stop while it is read
            stops.append(there)
            registers = {(r[0], r[1]): r[2] for r in there["registers"]}
            self.assertTrue(there["tour"].startswith("Stop %d of %d" % (number, len(TOUR_CLAIMS))), where)
            self.assertEqual(there["frame"], 48, where)
            for (block, name), shown in claims.get("registers", {}).items():
                self.assertEqual(registers[(block, name)], shown, "%s: %s %s" % (where, block, name))
            for words in claims.get("text", ()):
                self.assertIn(words, there["tourText"], where)
            for words in claims.get("last", ()):
                self.assertIn(words, there["last"], where)
            self.assertIn(claims["mark"], there["lastMark"], where)
            # The band's arithmetic the desktop has room for, and the page's of this frame.
            band = claims.get("band", "why the grey band is as tall as it is (frame 47)")
            self.assertEqual(there["bandTitle"], band, where)
            if "band" in claims:
                self.assertEqual(here["bandNow"], band, where)
            for kind, count in claims.get("counts", {}).items():
                self.assertEqual(here["counts"][kind], count, "%s: %s" % (where, kind))
            if "rows" in claims:
                # The page being drawn as its view shows it, through the palette as the DAC stands,
                # once the browser has painted the stop (the panel came into view at it).
                self.driver.execute_async_script(
                    "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));"
                )
                rgb = canvas_rgb(self.driver, "drawn")
                rows = [rgb[r * 960 : (r + 1) * 960] for r in range(200)]
                claims["rows"](self, where, rows, here)
        # The key poll read a byte that is not Space's press code, so the effect goes on.
        self.assertNotEqual({(r[0], r[1]): r[2] for r in stops[-1]["registers"]}[("Keyboard", "port 0x60")], "57")

    def same(self, where, here, there, before):
        """The page and the desktop inspector at one stop: the same place, texts, registers, plot and sine
        (`before`: the desktop's stop before, if any)."""
        self.assertEqual(
            (here["frame"], here["op"], here["operations"]),
            (str(there["frame"]), str(there["op"]), str(there["operations"])),
            where,
        )
        for key in (
            "status",
            "beam",
            "last",
            "lastMark",
            "link",
            "tour",
            "tourText",
            "source",
            "sourceTitle",
            "chainTitle",
            "chain",
            "pathTitle",
            "stages",
            "rowsTitle",
            "condition",
        ):
            self.assertEqual(here[key], there[key], "%s: %s" % (where, key))
        self.assertEqual(here["registers"], [r[1].ljust(22) + r[2] for r in there["registers"]], where)
        self.assertEqual(here["changed"], [r[3] for r in there["registers"]], where)
        self.assertEqual(fnv(canvas_rgb(self.driver, "plot")), there["plot"], where + ": the plot")
        self.assertEqual(here["sine"], there["sine"], where + ": the sine's figures")
        self.assertEqual(here["sineTexts"], there["sineTexts"], where + ": the sine's texts")
        if before is None or there["sine"] != before["sine"]:
            # A picture of 832,000 bytes: hashed where its figures moved.
            self.assertEqual(fnv(canvas_rgb(self.driver, "sine")), there["sinePicture"], where + ": the sine")


if __name__ == "__main__":
    PAGE, SCRIPT = (os.path.abspath(a) for a in sys.argv[1:3])
    SCRATCH = tempfile.mkdtemp(prefix="tubes-inspect-script-")
    try:
        unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
