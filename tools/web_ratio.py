#!/usr/bin/env python3
"""The measuring half of tools/web-ratio.sh (see there).

Usage: web_ratio.py TUBES_HTML TUBES_COM DOSBOX_CONF WORK_DIR SECONDS WIDTHxHEIGHT
       web_ratio.py --paused INSPECT_HTML QUERY SECONDS
       web_ratio.py --steps INSPECT_HTML
       web_ratio.py --cost PAGE_HTML QUERY SECONDS WIDTHxHEIGHT any|running|paused"""
import functools
import gzip
import http.server
import os
import shutil
import sys
import tempfile
import threading
import time
import zipfile

from selenium import webdriver

import headless_chromium

# A frame "has the figure" once it holds this many pixels of the tubes' three
# brightest greys (equal R, G and B of at least 0xA0), whatever its size: DOSBox
# hands over its own output size, the page 320 x 200.
FIGURE_CHECK = """
function tubesHasFigure(data, step) {
  let bright = 0;
  for (let i = 0; i + 2 < data.length; i += step) {
    const r = data[i];
    if (r >= 0xA0 && r === data[i + 1] && r === data[i + 2] && ++bright >= 400) return true;
  }
  return false;
}
"""

# (a): watches the DOM contract; data-frame changes once per frame drawn.
TUBES_PROBE = (
    FIGURE_CHECK
    + """
window.tubesProbe = { firstFigureMs: null, frames: 0 };
document.addEventListener('DOMContentLoaded', function () {
  const screen = document.getElementById('screen');
  new MutationObserver(function () {
    const now = performance.now();
    ++tubesProbe.frames;
    if (tubesProbe.firstFigureMs === null &&
        tubesHasFigure(screen.getContext('2d').getImageData(0, 0, 320, 200).data, 4))
      tubesProbe.firstFigureMs = now;
  }).observe(screen, { attributes: true, attributeFilter: ['data-frame'] });
});
"""
)

# (b): the js-dos page, its emulators served from here, the program as a bundle;
# once with js-dos's default renderer (WebGL, which a machine without a GPU
# runs in software) and once with its 2D canvas renderer.
JSDOS_PAGE = (
    """<!doctype html>
<html><head><meta charset="utf-8"><title>TUBES.COM in js-dos</title>
<link rel="stylesheet" href="js-dos/js-dos.css">
<style>html, body, #dos { margin: 0; width: 100%; height: 100%; background: #000; }</style>
</head><body><div id="dos"></div>
<script src="js-dos/js-dos.js"></script>
<script>"""
    + FIGURE_CHECK
    + """
window.tubesProbe = { firstFigureMs: null, frames: 0 };
const props = Dos(document.getElementById('dos'), {
  url: 'tubes.jsdos',
  pathPrefix: '/emulators/',
  backend: 'dosbox',
  renderBackend: new URLSearchParams(location.search).get('render') || undefined,
  kiosk: true,
  autoStart: true,
  countDownStart: 0,
  autoSave: false,
  onEvent: function (event, ci) {
    if (event !== 'ci-ready') return;
    ci.events().onFrame(function (rgb, rgba) {
      const now = performance.now();
      ++tubesProbe.frames;
      if (tubesProbe.firstFigureMs === null && tubesHasFigure(rgb || rgba, rgb ? 3 : 4))
        tubesProbe.firstFigureMs = now;
    });
  },
});
if (props && props.setNoCloud) props.setNoCloud(true);
</script></body></html>
"""
)


# (d): what any page that animates costs the browser at least, the floor the
# others stand on: a requestAnimationFrame loop that draws nothing.
EMPTY_LOOP_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>an empty animation-frame loop</title></head>
<body style="margin: 0; background: #000"><script>
window.tubesProbe = { firstFigureMs: null, frames: 0 };
requestAnimationFrame(function frame() { ++tubesProbe.frames; requestAnimationFrame(frame); });
</script></body></html>
"""


class CountingServer:
    """A static server on 127.0.0.1 that remembers every file it served."""

    def __init__(self, root):
        served = self.served = []

        class Handler(http.server.SimpleHTTPRequestHandler):
            extensions_map = dict(
                http.server.SimpleHTTPRequestHandler.extensions_map,
                **{".wasm": "application/wasm", ".js": "text/javascript", ".mjs": "text/javascript"}
            )

            def send_head(self):
                path = self.translate_path(self.path)
                result = super().send_head()
                if result is not None and os.path.isfile(path):
                    served.append(path)
                return result

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=root))
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.port = self.server.server_port

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def browser(scratch, size):
    # Every host name but 127.0.0.1 fails to resolve: nothing leaves the machine.
    options = headless_chromium.options(scratch, "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", size=size)
    service = headless_chromium.service()
    return webdriver.Chrome(service=service, options=options), service


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as file:
                    parent = int(file.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, todo = [], list(children.get(pid, []))
    while todo:
        child = todo.pop()
        found.append(child)
        todo.extend(children.get(child, []))
    return found


def cpu_ticks(pid):
    """utime + stime of every process of the browser (below chromedriver), by pid."""
    ticks = {}
    for child in descendants(pid):
        try:
            with open("/proc/%d/stat" % child) as file:
                fields = file.read().rsplit(")", 1)[1].split()
            ticks[child] = int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return ticks


# The count starts again this long after the first: what a page costs once it
# has loaded and started, apart from its start-up.
SETTLE_S = 2


def measure(root, url_path, probe, seconds, scratch, size, ready=None):
    """Opens the page and counts the browser's CPU over two stretches of `seconds`:
    from the navigation ('cpu', loading and start-up included) and from SETTLE_S
    after it ('steady'). ready: a script that returns true once the page is where
    it is to be measured; both counts then start there (and a second later), not
    at the navigation. 'frames' is the probe's count over the steady stretch."""
    server = CountingServer(root)
    driver, service = browser(scratch, size)
    probe_frames = "return window.tubesProbe ? window.tubesProbe.frames : 0;"
    try:
        if probe:
            driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": probe})
        start = time.monotonic()
        before = cpu_ticks(service.process.pid)
        driver.get("http://127.0.0.1:%d/%s" % (server.port, url_path))
        if ready:
            while not driver.execute_script(ready):
                time.sleep(0.05)
            time.sleep(1)  # what the page set going as it arrived settles
            start = time.monotonic()
            before = cpu_ticks(service.process.pid)

        def at(offset):
            time.sleep(max(0.0, start + offset - time.monotonic()))
            return cpu_ticks(service.process.pid)

        settled = at(SETTLE_S)
        frames_settled = driver.execute_script(probe_frames) or 0
        ended = at(seconds)
        steady_ended = at(SETTLE_S + seconds)
        result = driver.execute_script("return window.tubesProbe || null;") or {}
    finally:
        driver.quit()
        server.close()
    hz = os.sysconf("SC_CLK_TCK")

    def spent(since, until):
        return sum(t - since.get(pid, 0) for pid, t in until.items()) / hz

    raw = packed = 0
    for path in server.served:
        with open(path, "rb") as file:
            data = file.read()
        raw += len(data)
        packed += len(gzip.compress(data, 9))
    return {
        "bytes": raw,
        "gzip": packed,
        "first_ms": result.get("firstFigureMs"),
        "cpu": spent(before, ended),
        "steady": spent(settled, steady_ended),
        "frames": result.get("frames", 0) - frames_settled,
        "files": len(server.served),
    }


def load():
    """The machine's 1-minute load average and its hardware threads."""
    with open("/proc/loadavg") as file:
        return "%s on %d threads" % (file.read().split()[0], os.cpu_count())


def bundle(com, conf, path):
    """TUBES.COM and the DOSBox settings of the DOSBox test, as a js-dos bundle."""
    with open(conf) as file:
        settings = file.read()
    settings += "\nmount c .\nc:\nTUBES.COM\n"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(".jsdos/dosbox.conf", settings)
        archive.write(com, "TUBES.COM")


# The inspector page held at a moment, against a page that does nothing: what
# paused costs. Both are served alike and counted from the moment they are there.
IDLE_PAGE = '<!doctype html><html><head><meta charset="utf-8"><title>idle</title></head><body></body></html>'
PAUSED = "const s = document.getElementById('screen'); return s !== null && s.dataset.state === 'paused';"


def paused_main():
    page, query, seconds = sys.argv[2], sys.argv[3], int(sys.argv[4])
    scratch = tempfile.mkdtemp(prefix="web-ratio-")
    try:
        site = os.path.join(scratch, "site")
        os.makedirs(site)
        shutil.copy(page, os.path.join(site, "inspect.html"))
        with open(os.path.join(site, "idle.html"), "w") as file:
            file.write(IDLE_PAGE)
        a = measure(site, "inspect.html" + query, None, seconds, scratch, (800, 600), PAUSED)
        b = measure(site, "idle.html", None, seconds, scratch, (800, 600), 'return document.readyState === "complete";')
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("%d s each once there, headless Chromium, 800x600 window, one HTTP server on 127.0.0.1" % seconds)
    print("| | (a) inspect.html%s, paused | (b) an empty page | (a) - (b) |" % query)
    print("|---|---|---|---|")
    for key, what in (("cpu", "from the moment it is there"), ("steady", "%d s later" % SETTLE_S)):
        print(
            "| CPU seconds, all browser processes, %s | %.2f | %.2f | %+.2f |" % (what, a[key], b[key], a[key] - b[key])
        )


# From a step key's keydown to the first display frame that shows the stop it
# led to (data-steps changes once the module has published the stop and the
# script has put it in the DOM; the next animation frame paints it), in ms, for
# 20 steps one after another; and to the DOM holding it, which is the step's own
# work. A display frame at 60 Hz is 16.7 ms.
STEP_TIMER = """
const code = arguments[0], done = arguments[1], s = document.getElementById('screen'), times = [];
function one() {
  const steps = s.dataset.steps, start = performance.now();
  new MutationObserver((_, observer) => {
    if (s.dataset.steps === steps) return;
    observer.disconnect();
    const shown = performance.now() - start;
    requestAnimationFrame(() => {
      times.push([shown, performance.now() - start]);
      if (times.length === 20) done(times); else setTimeout(one, 20);
    });
  }).observe(s, {attributes: true, attributeFilter: ['data-steps']});
  window.dispatchEvent(new KeyboardEvent('keydown', {code: code}));
}
one();
"""


def steps_main():
    page = os.path.abspath(sys.argv[2])
    scratch = tempfile.mkdtemp(prefix="web-ratio-")
    driver, _ = browser(scratch, (800, 600))
    driver.set_script_timeout(120)
    try:
        print("| step | timing | from | in the DOM: median ms | worst | painted: median ms | worst |")
        print("|---|---|---|---|---|---|---|")
        for timing, query in (("isa8", "?frame=40&op=100"), ("vlb", "?frame=40&op=100&timing=vlb")):
            for name, code in (("operation", "KeyO"), ("mark", "KeyM"), ("band", "KeyB"), ("frame", "KeyF")):
                driver.get("file://" + page + query)
                while not driver.execute_script(PAUSED):
                    time.sleep(0.05)
                times = driver.execute_async_script(STEP_TIMER, code)
                work, painted = sorted(t[0] for t in times), sorted(t[1] for t in times)
                print(
                    "| %s | %s | %s | %.1f | %.1f | %.1f | %.1f |"
                    % (name, timing, query, work[10], work[-1], painted[10], painted[-1])
                )
    finally:
        driver.quit()
        shutil.rmtree(scratch, ignore_errors=True)


# A page where it is to be measured, for tools/inspector-cost.sh: the screen
# canvas there and showing frames, and the inspector in the state asked for.
SHOWING = "const s = document.getElementById('screen'); return s !== null && s.dataset.frame !== undefined"


def cost_main():
    """One page's steady CPU seconds (all the browser's processes, from SETTLE_S
    after it is there) and the pictures it handed over meanwhile, as two numbers."""
    page, query, seconds, size, state = sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], sys.argv[6]
    ready = SHOWING + ("" if state == "any" else " && s.dataset.state === '%s'" % state) + ";"
    scratch = tempfile.mkdtemp(prefix="web-ratio-")
    try:
        site = os.path.join(scratch, "site")
        os.makedirs(site)
        name = os.path.basename(page)
        shutil.copy(page, os.path.join(site, name))
        figures = measure(
            site, name + query, TUBES_PROBE, seconds, scratch, tuple(int(side) for side in size.split("x")), ready
        )
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("%.2f %d" % (figures["steady"], figures["frames"]))


def main():
    if sys.argv[1] == "--cost":
        cost_main()
        return
    if sys.argv[1] == "--steps":
        steps_main()
        return
    if sys.argv[1] == "--paused":
        paused_main()
        return
    page, com, conf, work, seconds, size = sys.argv[1:7]
    seconds = int(seconds)
    size = tuple(int(side) for side in size.split("x"))
    scratch = tempfile.mkdtemp(prefix="web-ratio-")
    try:
        site = os.path.join(scratch, "site")
        os.makedirs(site)
        shutil.copy(page, os.path.join(site, "tubes.html"))
        modules = os.path.join(os.path.abspath(work), "node_modules")
        os.symlink(os.path.join(modules, "js-dos", "dist"), os.path.join(site, "js-dos"))
        os.symlink(os.path.join(modules, "emulators", "dist"), os.path.join(site, "emulators"))
        with open(os.path.join(site, "js-dos.html"), "w") as file:
            file.write(JSDOS_PAGE)
        with open(os.path.join(site, "empty.html"), "w") as file:
            file.write(EMPTY_LOOP_PAGE)
        bundle(com, conf, os.path.join(site, "tubes.jsdos"))

        a = measure(site, "tubes.html", TUBES_PROBE, seconds, scratch, size)
        b = measure(site, "js-dos.html", None, seconds, scratch, size)
        c = measure(site, "js-dos.html?render=canvas", None, seconds, scratch, size)
        d = measure(site, "empty.html", None, seconds, scratch, size)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    def ms(value):
        return "%.0f ms" % value if value is not None else "not seen"

    def ratio(x, y):
        return "1/%.1f" % (y / x) if x and y else "-"

    def row(name, key, show):
        print(
            "| %s | %s | %s | %s | %s | %s |"
            % (name, show(a[key]), show(b[key]), show(c[key]), ratio(a[key], b[key]), ratio(a[key], c[key]))
        )

    print(
        "%d s each from the navigation and from %d s after it, headless Chromium, %dx%d window, "
        "one HTTP server on 127.0.0.1, load %s" % ((seconds, SETTLE_S) + size + (load(),))
    )
    print("| | (a) tubes.html | (b) TUBES.COM in js-dos | (c) the same, js-dos canvas renderer | (a)/(b) | (a)/(c) |")
    print("|---|---|---|---|---|---|")
    row("files loaded", "files", str)
    row("bytes loaded", "bytes", str)
    row("bytes, gzip -9", "gzip", str)
    print(
        "| navigation to first figure | %s | %s | %s | | |" % (ms(a["first_ms"]), ms(b["first_ms"]), ms(c["first_ms"]))
    )
    for key, what in (("cpu", "from navigation"), ("steady", "steady, from %d s" % SETTLE_S)):
        row("CPU seconds, all browser processes, %s" % what, key, lambda v: "%.2f" % v)
        # What each costs beyond an empty animation-frame loop's CPU seconds,
        # which the browser spends on any page that animates.
        over = {n: max(0.0, page[key] - d[key]) for n, page in (("a", a), ("b", b), ("c", c))}
        print(
            "| CPU seconds %s over (d), an empty animation-frame loop (%.2f) | %.2f | %.2f | %.2f | %s | %s |"
            % (what, d[key], over["a"], over["b"], over["c"], ratio(over["a"], over["b"]), ratio(over["a"], over["c"]))
        )
    print("| frames handed to the canvas, steady | %d | %d | %d | | |" % (a["frames"], b["frames"], c["frames"]))


if __name__ == "__main__":
    main()
