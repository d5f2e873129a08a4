// The page's script: it moves pixels, keys and state between the page and the
// module (page.cpp), and keeps the DOM contract up to date:
//   canvas#screen        320 x 200 backing store holding the frame shown, exactly
//   data-frame           the number of that frame, as the recorder numbers frames
//   data-state           running, paused (tab hidden, or held at frame=N) or ended
//   data-exit-code       the program's exit code, once ended
// Emscripten puts this script ahead of the module's own code, inside the same
// scope, so HEAPU8 and the exports are at hand once the runtime is up. While the
// run is suspended the page calls the exports directly, not through ccall: a
// ccall then would take over the promise that the run's own ccall waits on.
'use strict';

(function () {
  // inspect.html, beside this file on disk, asks whether it is here: answer,
  // and start nothing (the run starts only from onRuntimeInitialized, below).
  if (location.search === '?probe' && window.parent !== window) {
    window.parent.postMessage('tubes-page', '*');
    return;
  }
  const screen = document.getElementById('screen');
  const view = document.getElementById('view');
  const stage = document.getElementById('stage');
  const controls = document.getElementById('controls');
  const message = document.getElementById('message');
  const messageText = document.getElementById('message-text');
  const note = document.getElementById('note');
  const restart = document.getElementById('restart');
  const screenContext = screen.getContext('2d', { alpha: false });
  const viewContext = view.getContext('2d', { alpha: false });
  const WIDTH = 320,
    HEIGHT = 200;
  const HINT_MS = 4000; // how long the controls show at the start and after a tap

  // KeyboardEvent.code names the key's position by its USB HID usage
  // (Keyboard/Keypad page), which is what the module's scan-code table takes.
  const HID_USAGE = {
    Enter: 0x28,
    Escape: 0x29,
    Backspace: 0x2a,
    Tab: 0x2b,
    Space: 0x2c,
    Minus: 0x2d,
    Equal: 0x2e,
    BracketLeft: 0x2f,
    BracketRight: 0x30,
    Backslash: 0x31,
    Semicolon: 0x33,
    Quote: 0x34,
    Backquote: 0x35,
    Comma: 0x36,
    Period: 0x37,
    Slash: 0x38,
    CapsLock: 0x39,
    PrintScreen: 0x46,
    ScrollLock: 0x47,
    Pause: 0x48,
    Insert: 0x49,
    Home: 0x4a,
    PageUp: 0x4b,
    Delete: 0x4c,
    End: 0x4d,
    PageDown: 0x4e,
    ArrowRight: 0x4f,
    ArrowLeft: 0x50,
    ArrowDown: 0x51,
    ArrowUp: 0x52,
    NumLock: 0x53,
    NumpadDivide: 0x54,
    NumpadMultiply: 0x55,
    NumpadSubtract: 0x56,
    NumpadAdd: 0x57,
    NumpadEnter: 0x58,
    Numpad0: 0x62,
    NumpadDecimal: 0x63,
    IntlBackslash: 0x64,
    ContextMenu: 0x65,
    ControlLeft: 0xe0,
    ShiftLeft: 0xe1,
    AltLeft: 0xe2,
    MetaLeft: 0xe3,
    ControlRight: 0xe4,
    ShiftRight: 0xe5,
    AltRight: 0xe6,
    MetaRight: 0xe7,
  };
  for (let i = 0; i < 26; ++i) HID_USAGE['Key' + String.fromCharCode(65 + i)] = 0x04 + i;
  for (let i = 1; i <= 9; ++i) HID_USAGE['Digit' + i] = 0x1d + i;
  HID_USAGE.Digit0 = 0x27;
  for (let i = 1; i <= 12; ++i) HID_USAGE['F' + i] = 0x39 + i;
  for (let i = 1; i <= 9; ++i) HID_USAGE['Numpad' + i] = 0x58 + i;

  let state = null; // null before the run starts (and after a bad parameter)

  function setState(next) {
    state = next;
    screen.dataset.state = next;
  }

  // ---- Pixels ----------------------------------------------------------------------

  // Rows of the frame go to #screen, and the rectangles of the picture that the
  // module's scaler rewrote to #view (x, y, width, height each, as 32-bit
  // integers at rects); both are RGBA in the module's memory.
  Module.showFrame = function (frame, first, end, picture, width, height, rects, count, number) {
    if (end > first) {
      const image = new ImageData(
        new Uint8ClampedArray(HEAPU8.buffer, frame, WIDTH * HEIGHT * 4),
        WIDTH,
        HEIGHT,
      );
      screenContext.putImageData(image, 0, 0, 0, first, WIDTH, end - first);
    }
    if (count > 0 && width === view.width && height === view.height) {
      const image = new ImageData(
        new Uint8ClampedArray(HEAPU8.buffer, picture, width * height * 4),
        width,
        height,
      );
      const rect = new Int32Array(HEAPU8.buffer, rects, count * 4);
      for (let i = 0; i < rect.length; i += 4) {
        viewContext.putImageData(image, 0, 0, rect[i], rect[i + 1], rect[i + 2], rect[i + 3]);
      }
    }
    screen.dataset.frame = String(number);
  };

  // The largest 4:3 rectangle the page has room for, in whole device pixels,
  // rounded as the window and the recorder round it (run::fit_4_3), so that the
  // recorder's --size of the canvas's size is its picture exactly; the module
  // scales the picture to that, so the browser shows the canvas pixel for pixel.
  let runtimeReady = false;
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const room = [
      Math.max(1, Math.floor(window.innerWidth * ratio)),
      Math.max(1, Math.floor(window.innerHeight * ratio)),
    ];
    const across = room[0] * 3 >= room[1] * 4;
    const width = across ? Math.min(room[0], Math.floor((room[1] * 4 + 1) / 3)) : room[0];
    const height = across ? room[1] : Math.min(room[1], Math.floor((room[0] * 3 + 2) / 4));
    view.style.width = width / ratio + 'px';
    view.style.height = height / ratio + 'px';
    if (view.width !== width || view.height !== height) {
      view.width = width;
      view.height = height;
      if (runtimeReady) Module._tubes_resize(width, height);
    }
  }
  window.addEventListener('resize', layout);
  layout();

  // ---- State -----------------------------------------------------------------------

  // The controls are the page's only hint of what it can do: they show for a
  // few seconds when the run starts, then on a tap or when the mouse moves.
  let hinted = false;
  Module.showState = function (next) {
    setState(next === 'running' && document.hidden ? 'paused' : next);
    if (!hinted && next === 'running') {
      hinted = true;
      showControls(false, HINT_MS);
    }
  };

  document.addEventListener('visibilitychange', function () {
    if (state !== 'running' && state !== 'paused') return;
    if (document.hidden) {
      setState('paused'); // no animation frames come while hidden: the run waits for one
    } else if (!Module._tubes_held()) {
      Module._tubes_resume();
      setState('running');
    }
  });

  // A line over the picture (going to frame=N, and how it got there), for some
  // seconds or until the next.
  let noteTimer = 0;
  Module.showNote = function (text, seconds) {
    clearTimeout(noteTimer);
    note.textContent = text;
    note.classList.toggle('hidden', !text);
    if (text && seconds > 0)
      noteTimer = setTimeout(function () {
        note.classList.add('hidden');
      }, seconds * 1000);
  };

  function showMessage(text, offerRestart) {
    messageText.textContent = text;
    restart.hidden = !offerRestart;
    message.hidden = false;
    if (offerRestart) restart.focus();
  }

  function start() {
    message.hidden = true;
    Module.showNote('', 0);
    delete screen.dataset.exitCode;
    Module.ccall('tubes_run', 'number', [], [], { async: true }).then(
      function (code) {
        screen.dataset.exitCode = String(code);
        setState('ended');
        controls.classList.add('hidden');
        showMessage('The program ended with exit code ' + code + '.', true);
      },
      function (error) {
        setState('ended');
        controls.classList.add('hidden');
        showMessage('The program failed: ' + error, true);
      },
    );
  }

  restart.addEventListener('click', start);

  Module.onRuntimeInitialized = function () {
    runtimeReady = true;
    Module._tubes_resize(view.width, view.height);
    const encoder = new TextEncoder();
    for (const pair of new URLSearchParams(window.location.search)) {
      const name = encoder.encode(pair[0]),
        value = encoder.encode(pair[1]);
      const at = Module._tubes_option_buffer(name.length + value.length);
      HEAPU8.set(name, at);
      HEAPU8.set(value, at + name.length);
      const error = Module.ccall(
        'tubes_set_option',
        'string',
        ['number', 'number'],
        [name.length, value.length],
      );
      if (error) {
        showMessage(error, false);
        return;
      }
    }
    start();
  };

  // ---- Keys and controls -------------------------------------------------------------

  function toggleFullscreen() {
    if (document.fullscreenElement || document.webkitFullscreenElement) {
      (document.exitFullscreen || document.webkitExitFullscreen).call(document);
    } else {
      const element = document.documentElement;
      const request = element.requestFullscreen || element.webkitRequestFullscreen;
      if (request) {
        const result = request.call(element);
        if (result && result.catch) result.catch(function () {});
      }
    }
  }

  function savePng() {
    const frame = screen.dataset.frame;
    if (frame === undefined) return;
    screen.toBlob(function (blob) {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = 'tubes-frame-' + frame + '.png';
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(function () {
        URL.revokeObjectURL(link.href);
      }, 10000);
    }, 'image/png');
  }

  function endRun() {
    if (state === 'running' || state === 'paused') Module._tubes_end();
  }

  // Keys the page keeps for itself, as the Linux window does: Alt+Enter (full
  // screen) and F12 (save the frame). Every other key goes to the emulated PC
  // while the program runs; before and after, keys are the page's as usual (Space
  // or Enter on the focused Start again button).
  const swallowed = new Set();
  function onKey(event, pressed) {
    if (event.ctrlKey || event.metaKey) return; // the browser's own shortcuts
    const usage = HID_USAGE[event.code];
    if (usage === undefined) return;
    const enter = event.code === 'Enter' || event.code === 'NumpadEnter';
    if (pressed && ((enter && event.altKey) || event.code === 'F12')) {
      event.preventDefault();
      swallowed.add(event.code);
      if (!event.repeat) (enter ? toggleFullscreen : savePng)();
      return;
    }
    if (!pressed && swallowed.delete(event.code)) {
      event.preventDefault();
      return;
    }
    if (state !== 'running' && state !== 'paused') return;
    event.preventDefault();
    Module._tubes_key(usage, pressed ? 1 : 0);
  }
  window.addEventListener('keydown', function (event) {
    onKey(event, true);
  });
  window.addEventListener('keyup', function (event) {
    onKey(event, false);
  });

  // The controls appear on a tap or when the mouse moves, and go again after a
  // moment (at the start, a few seconds). Touch gets larger buttons.
  let hideTimer = 0;
  function showControls(touch, ms) {
    if (state !== 'running' && state !== 'paused') return;
    controls.classList.toggle('touch', touch);
    controls.classList.remove('hidden');
    clearTimeout(hideTimer);
    hideTimer = setTimeout(
      function () {
        controls.classList.add('hidden');
      },
      ms || (touch ? HINT_MS : 2000),
    );
  }
  stage.addEventListener('pointerdown', function (event) {
    showControls(event.pointerType !== 'mouse');
  });
  stage.addEventListener('pointermove', function (event) {
    if (event.pointerType === 'mouse') showControls(false);
  });
  document.getElementById('end').addEventListener('click', function () {
    endRun();
    controls.classList.add('hidden');
  });
  document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);
  document.getElementById('save').addEventListener('click', savePng);

  // ---- The inspector beside the page ---------------------------------------------------

  // Where inspect.html sits beside this page, a link opens it on the frame shown.
  // A server answers a HEAD request; from disk, where the browser fetches
  // nothing, the file is opened in a hidden frame with ?probe, and answers by
  // message before it starts anything.
  const inspect = document.getElementById('inspect');
  inspect.addEventListener('click', function () {
    const query = new URLSearchParams(location.search);
    query.delete('frame');
    query.delete('sync');
    if (screen.dataset.frame) query.set('frame', screen.dataset.frame);
    inspect.href = 'inspect.html?' + query.toString();
  });
  function probeFromDisk() {
    const frame = document.createElement('iframe');
    frame.hidden = true;
    window.addEventListener('message', function (event) {
      if (event.source === frame.contentWindow && event.data === 'tubes-inspect')
        inspect.hidden = false;
    });
    frame.addEventListener('load', function () {
      setTimeout(function () {
        frame.remove();
      }, 1000);
    });
    frame.src = 'inspect.html?probe';
    document.body.appendChild(frame);
  }
  window.addEventListener('load', function () {
    if (location.protocol === 'file:') {
      probeFromDisk();
    } else {
      fetch('inspect.html', { method: 'HEAD' }).then(
        function (response) {
          inspect.hidden = !response.ok;
        },
        function () {},
      );
    }
  });
})();
