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
            # A click on the middle of the screen's pixel X, Y (Selenium's offsets are from the middle).
            x, y = (int(n) for n in value.split("."))
            screen = self.driver.find_element("id", "screen")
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
        elif info["keys"]:
            press(self.driver, info["keys"][0])
        else:
            self.driver.find_element("css selector", 'button[data-command="%s"]' % name).click()

    def test_both_inspectors_reach_the_same_stops_say_the_same_and_plot_the_same(self):
        for timing, frame, script in CASES:
            with self.subTest(timing=timing, frame=frame, script=script):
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
                    if i == 0 or there["sine"] != desktop[i - 1]["sine"]:
                        # A picture of 832,000 bytes: hashed where its figures moved.
                        self.assertEqual(
                            fnv(canvas_rgb(self.driver, "sine")), there["sinePicture"], where + ": the sine"
                        )


if __name__ == "__main__":
    PAGE, SCRIPT = (os.path.abspath(a) for a in sys.argv[1:3])
    SCRATCH = tempfile.mkdtemp(prefix="tubes-inspect-script-")
    try:
        unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
