#!/usr/bin/env python3
"""The web page in a real headless Chromium: the same frames as the Linux
recorder, keys, the end and its exit code, bad parameters, a touch-screen phone,
and the file on its own, from a static server and in an iframe.

Usage: browser_test.py TUBES_HTML TUBES_BINARY [unittest options]"""
import base64
import functools
import http.server
import os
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
import headless_chromium  # noqa: E402

PAGE = TUBES = None
WAIT_S = 30  # for conditions only; each is normally met within a second


def chromium(scratch, mobile=None):
    options = headless_chromium.options(scratch)
    if mobile:
        options.add_experimental_option('mobileEmulation', mobile)
    return webdriver.Chrome(service=headless_chromium.service(), options=options)


def contract(driver):
    """The DOM contract's attributes on canvas#screen."""
    return driver.execute_script(
        "const s = document.getElementById('screen');"
        "return {frame: s.dataset.frame, state: s.dataset.state, exitCode: s.dataset.exitCode};")


def wait_for(driver, condition, what):
    try:
        WebDriverWait(driver, WAIT_S, poll_frequency=0.02).until(lambda d: condition(contract(d)))
    except Exception:
        raise AssertionError('%s: not seen within %d s; page has %s, message %r'
                             % (what, WAIT_S, contract(driver), message(driver)))


def message(driver):
    return driver.execute_script(
        "const m = document.getElementById('message');"
        "return m.hidden ? null : document.getElementById('message-text').textContent;")


def canvas_rgb(driver):
    """The backing store of canvas#screen, RGB bytes row by row."""
    encoded = driver.execute_script(
        "const d = document.getElementById('screen').getContext('2d').getImageData(0, 0, 320, 200).data;"
        "let s = '';"
        "for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);"
        "return btoa(s);")
    return base64.b64decode(encoded)


@functools.lru_cache(maxsize=None)
def recorded_rgb(frame, timing):
    """Frame `frame` as the Linux recorder writes it."""
    path = os.path.join(SCRATCH, 'recorded-%s-%d.png' % (timing, frame))
    subprocess.run([TUBES, 'record', '--frames', str(frame), '--timing', timing, '--output', path],
                   check=True, stdout=subprocess.DEVNULL)
    with open(path, 'rb') as file:
        width, height, rgb = png_rgb.decode(file.read())
    assert (width, height) == (320, 200)
    return rgb


def first_difference(a, b):
    for i in range(0, min(len(a), len(b)), 3):
        if a[i:i + 3] != b[i:i + 3]:
            return 'pixel (%d, %d): page %s, recorder %s' % (i // 3 % 320, i // 3 // 320,
                                                              a[i:i + 3].hex(), b[i:i + 3].hex())
    return 'sizes %d and %d' % (len(a), len(b))


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.driver = chromium(SCRATCH)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def open(self, query=''):
        self.driver.get('file://' + PAGE + query)

    def assert_frame_is_recorders(self, frame, timing):
        rgb = canvas_rgb(self.driver)
        expected = recorded_rgb(frame, timing)
        self.assertTrue(rgb == expected, 'frame %d, %s: %s' % (frame, timing, first_difference(rgb, expected)))

    def test_frames_equal_the_recorders(self):
        for timing in ('isa8', 'vlb'):
            for frame in (1, 2, 85, 513):
                with self.subTest(timing=timing, frame=frame):
                    self.open('?timing=%s&frame=%d' % (timing, frame))
                    wait_for(self.driver, lambda c: c['state'] == 'paused' and c['frame'] == str(frame),
                             'held at frame %d' % frame)
                    self.assert_frame_is_recorders(frame, timing)

    def test_other_keys_leave_it_running_alt_enter_is_full_screen_and_space_ends_it(self):
        self.open()
        wait_for(self.driver, lambda c: c['state'] == 'running' and int(c['frame'] or 0) >= 2, 'running')
        ActionChains(self.driver).send_keys('a', Keys.ENTER, Keys.ESCAPE, Keys.ARROW_LEFT, Keys.F1, '7').perform()
        start = int(contract(self.driver)['frame'])
        # The keyboard hands over one byte a frame: 14 bytes for these keys.
        wait_for(self.driver, lambda c: int(c['frame']) >= start + 40, 'frames after the keys')
        self.assertEqual(contract(self.driver)['state'], 'running')
        self.assertIsNone(contract(self.driver)['exitCode'])

        fullscreen = "return document.fullscreenElement !== null"
        ActionChains(self.driver).key_down(Keys.ALT).send_keys(Keys.ENTER).key_up(Keys.ALT).perform()
        WebDriverWait(self.driver, WAIT_S).until(lambda d: d.execute_script(fullscreen))
        ActionChains(self.driver).key_down(Keys.ALT).send_keys(Keys.ENTER).key_up(Keys.ALT).perform()
        WebDriverWait(self.driver, WAIT_S).until(lambda d: not d.execute_script(fullscreen))

        ActionChains(self.driver).send_keys(Keys.SPACE).perform()
        wait_for(self.driver, lambda c: c['state'] == 'ended', 'ended by Space')
        self.assertEqual(contract(self.driver)['exitCode'], '0')
        self.assertIn('exit code 0', message(self.driver))

        ActionChains(self.driver).send_keys(Keys.SPACE).perform()  # on the focused Start again button
        wait_for(self.driver, lambda c: c['state'] == 'running' and c['exitCode'] is None, 'started again')

    def test_sync_display_shows_every_frame_and_hiding_the_tab_pauses_it(self):
        self.open('?sync=display')
        wait_for(self.driver, lambda c: c['state'] == 'running' and int(c['frame'] or 0) >= 2, 'running')
        shown = self.driver.execute_async_script(
            "const done = arguments[0], s = document.getElementById('screen'), seen = [];"
            "new MutationObserver(() => { seen.push(+s.dataset.frame); if (seen.length === 30) done(seen); })"
            ".observe(s, {attributes: true, attributeFilter: ['data-frame']});")
        self.assertEqual(shown, list(range(shown[0], shown[0] + 30)), 'one emulated frame per display refresh')

        self.driver.minimize_window()  # the page is hidden now
        try:
            wait_for(self.driver, lambda c: c['state'] == 'paused', 'paused while hidden')
            held = int(contract(self.driver)['frame'])
            self.driver.execute_script("return new Promise(r => setTimeout(r, 300));")
            self.assertEqual(int(contract(self.driver)['frame']), held)
            # The frame shown when it runs again, taken by the page itself the
            # moment its state changes, so a slow poll from here cannot count
            # frames that were shown at the display's pace after it.
            self.driver.execute_script(
                "const s = document.getElementById('screen'); window.resumedAt = null;"
                "new MutationObserver((m, o) => { if (s.dataset.state === 'running') {"
                " window.resumedAt = +s.dataset.frame; o.disconnect(); } })"
                ".observe(s, {attributes: true, attributeFilter: ['data-state']});")
        finally:
            self.driver.maximize_window()
            self.driver.set_window_size(800, 600)
        wait_for(self.driver, lambda c: c['state'] == 'running', 'running again')
        # Going on from where it stopped: no burst of frames to catch up.
        resumed = self.driver.execute_script("return window.resumedAt;")
        self.assertIsNotNone(resumed)
        self.assertLessEqual(resumed, held + 5)

    def test_f12_saves_the_frame_held_as_png_and_space_ends_it(self):
        downloads = tempfile.mkdtemp(dir=SCRATCH)
        self.driver.execute_cdp_cmd('Browser.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': downloads})
        self.open('?frame=85')
        wait_for(self.driver, lambda c: c['state'] == 'paused' and c['frame'] == '85', 'held at frame 85')
        ActionChains(self.driver).send_keys(Keys.F12).perform()
        path = os.path.join(downloads, 'tubes-frame-85.png')
        WebDriverWait(self.driver, WAIT_S).until(lambda d: os.path.exists(path))
        with open(path, 'rb') as file:
            self.assertEqual(png_rgb.decode(file.read()), (320, 200, recorded_rgb(85, 'isa8')))
        self.assertEqual(contract(self.driver)['state'], 'paused')
        ActionChains(self.driver).send_keys(Keys.SPACE).perform()  # the held picture ends as the running one does
        wait_for(self.driver, lambda c: c['state'] == 'ended' and c['exitCode'] == '0', 'ended from frame 85')
        self.assertEqual(contract(self.driver)['frame'], '85')

    def test_bad_parameters_are_named_and_nothing_starts(self):
        cases = [
            ('timing=fast', 'timing=fast', 'isa8, isa16, vlb or instant'),
            ('sync=often', 'sync=often', 'clock or display'),
            ('frame=0', 'frame=0', 'whole number from 1'),
            ('timing=vlb&frame=12x', 'frame=12x', 'whole number from 1'),
        ]
        for query, named, accepted in cases:
            with self.subTest(query=query):
                self.open('?' + query)
                WebDriverWait(self.driver, WAIT_S).until(lambda d: message(d) is not None)
                text = message(self.driver)
                self.assertIn(named, text)
                self.assertIn(accepted, text)
                self.assertEqual(contract(self.driver), {'frame': None, 'state': None, 'exitCode': None})

    def test_the_file_alone_from_disk_a_server_and_an_iframe(self):
        alone = tempfile.mkdtemp(dir=SCRATCH)
        shutil.copy(PAGE, alone)
        self.driver.get('file://' + os.path.join(alone, 'tubes.html') + '?frame=85')
        wait_for(self.driver, lambda c: c['state'] == 'paused' and c['frame'] == '85', 'copied file at frame 85')
        self.assert_frame_is_recorders(85, 'isa8')

        with open(os.path.join(alone, 'embed.html'), 'w') as file:
            file.write('<!doctype html><iframe src="tubes.html?frame=2" width="640" height="480"'
                       ' allow="fullscreen"></iframe>')
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass
        server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Quiet, directory=alone))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            self.driver.get('http://127.0.0.1:%d/embed.html' % server.server_port)
            self.driver.switch_to.frame(self.driver.find_element('tag name', 'iframe'))
            wait_for(self.driver, lambda c: c['state'] == 'paused' and c['frame'] == '2', 'iframe at frame 2')
            self.assert_frame_is_recorders(2, 'isa8')
        finally:
            self.driver.switch_to.default_content()
            server.shutdown()
            server.server_close()


class Phone(unittest.TestCase):
    """A touch screen and no keyboard, in portrait and in landscape."""
    PORTRAIT = {'width': 390, 'height': 844, 'deviceScaleFactor': 3, 'mobile': True}

    @classmethod
    def setUpClass(cls):
        cls.driver = chromium(SCRATCH, mobile={
            'deviceMetrics': {'width': 390, 'height': 844, 'pixelRatio': 3, 'touch': True}})

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def tap(self, element=None):
        actions = ActionBuilder(self.driver, mouse=PointerInput(interaction.POINTER_TOUCH, 'finger'))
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
            " && Math.abs(v.width * 3 - v.height * 4) < 2 && Math.max(v.width / innerWidth, v.height / innerHeight) > 0.99;")

    def test_tap_and_the_end_control_end_it(self):
        self.driver.get('file://' + PAGE)
        wait_for(self.driver, lambda c: c['state'] == 'running' and c['frame'] is not None, 'running')
        self.assertTrue(self.fits(), 'portrait: the picture does not fit')
        end = self.driver.find_element('id', 'end')
        self.assertFalse(self.driver.execute_script(
            "return getComputedStyle(document.getElementById('controls')).opacity === '1'"))
        self.tap()
        WebDriverWait(self.driver, WAIT_S).until(lambda d: d.execute_script(
            "return getComputedStyle(document.getElementById('controls')).opacity === '1'"))
        self.tap(end)
        wait_for(self.driver, lambda c: c['state'] == 'ended', 'ended by the end control')
        self.assertEqual(contract(self.driver)['exitCode'], '0')

        self.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                                    dict(self.PORTRAIT, width=844, height=390))
        try:
            WebDriverWait(self.driver, WAIT_S).until(lambda d: d.execute_script("return innerWidth > innerHeight"))
            WebDriverWait(self.driver, WAIT_S).until(lambda d: self.fits())
        finally:
            self.driver.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})


if __name__ == '__main__':
    PAGE, TUBES = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    SCRATCH = tempfile.mkdtemp(prefix='tubes-browser-')
    try:
        unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
    finally:
        shutil.rmtree(SCRATCH, ignore_errors=True)
