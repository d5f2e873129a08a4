// The inspector page's script. It moves pictures, texts, keys, taps and the URL
// between the page and the module (inspect.cpp), which does all the work, and
// keeps the DOM contract up to date:
//   canvas#screen        320 x 200 backing store: the monitor at the moment shown,
//                        exactly (rows the beam has scanned in this frame, the
//                        frame before below them)
//   data-frame           the frame period shown: retraces since the mode set, as
//                        the recorder numbers frames (frame N is scanned during it)
//   data-op              bus operations since that frame's start (the retrace)
//   data-operations      bus operations since the program's start
//   data-steps           steps and tour stops taken since the page opened
//   data-state           running, paused (stopped at a moment) or ended
//   data-exit-code       the program's exit code, once ended
//   #link                the link to the moment shown (also the address bar's
//                        query while paused)
// URL: ?frame=F&op=K[&timing=T][&tour=S][&mark=M] opens paused at op K of frame
// F (then at stop S of the tour, counted from 0, or at mark M); with none of
// them the program runs from its start.
// Emscripten puts this script ahead of the module's own code, in the same scope.
// While the run is suspended the page calls the exports directly, not through
// ccall, which would take over the promise the run's own ccall waits on.
'use strict';

(function () {
  // tubes.html, beside this file on disk, asks whether it is here: answer, and
  // start nothing. Only onRuntimeInitialized, set below, starts the run; the
  // module loads without it and does nothing. (A throw here would stop the
  // script too, but as an uncaught error on every load of tubes.html.)
  if (location.search === '?probe' && window.parent !== window) {
    window.parent.postMessage('tubes-inspect', '*');
    return;
  }
  const $ = function (id) { return document.getElementById(id); };
  const screen = $('screen');
  const plot = $('plot');
  const contexts = {};
  for (const id of ['screen', 'plot', 'shown', 'drawn', 'whatif-real', 'whatif-variant']) contexts[id] = $(id).getContext('2d', { alpha: false });

  // The module's commands (inspect.cpp's Command).
  const COMMAND = { runPause: 1, operation: 2, mark: 3, band: 4, frame: 5, tourNext: 6, end: 7, tourOff: 8, tourPrevious: 9 };

  let state = null;     // null before the run starts (and after a bad parameter)
  let latest = null;    // the last record the module published
  let plane = -1;       // display memory through the palette (-1), or one plane
  let hidden = null;    // kinds left out of the plot, a bit each: the module's choice at first
  let fade = 2000;      // operations over which a write's brightness fades
  // The part of the frame the plot shows, in dots and lines (the module keeps
  // it within the frame, and so does this).
  const view = { left: 0, dots: 800, top: 0, lines: 449 };

  function setState(next) {
    state = next;
    screen.dataset.state = next;
    document.body.dataset.state = next;
    $('run').textContent = next === 'running' ? 'Pause (F5)' : 'Run (F5)';
  }

  // A command for the run: at once if it waits for one, else when it next
  // stops. One waits at most: a held key repeats no faster than steps are taken.
  function command(code) {
    if (state !== 'running' && state !== 'paused') return;
    if (Module.wake) {
      const wake = Module.wake;
      Module.wake = null;
      wake(code);
    } else {
      Module.pendingCommand = code;
    }
  }

  // ---- What the module publishes at each stop -----------------------------------------

  function put(id, pointer, width, height) {
    const image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pointer, width * height * 4), width, height);
    contexts[id].putImageData(image, 0, 0);
  }

  function text(id, value) {
    const element = $(id);
    if (element.textContent !== value) element.textContent = value;
  }

  Module.publish = function (record, screenPixels, plotPixels, shownPixels, drawnPixels) {
    latest = record;
    put('screen', screenPixels, 320, 200);
    if (plotPixels) { // running, these come ten times a second
      put('plot', plotPixels, 800, 449);
      put('shown', shownPixels, 320, 200);
      put('drawn', drawnPixels, 320, 200);
    }
    screen.dataset.frame = String(record.frame);
    screen.dataset.op = String(record.op);
    screen.dataset.operations = String(record.operations);
    screen.dataset.steps = String(record.steps);
    if (!record.texts) return; // running: the module sends them ten times a second
    text('status', record.status);
    text('last', record.last);
    text('last-where', record.lastWhere);
    text('last-latches', record.lastOp && record.lastOp.latches || '');
    text('last-mark', record.lastMark);
    text('beam-text', record.beam);
    text('shown-page', record.shownPage);
    text('drawn-page', record.drawnPage);
    text('message-line', record.message);
    text('busy-text', record.busy);
    text('into-text', record.into);
    $('busy-bar').style.width = Math.min(100, record.busyShare * 100) + '%';
    $('into-bar').style.width = Math.min(100, record.intoShare * 100) + '%';
    // The beam: a line across the screen, a ring on the plot.
    const beam = $('beam');
    beam.hidden = record.line >= 400;
    beam.style.top = (record.line / 400 * 100) + '%';
    const ring = $('ring');
    const ringX = (record.dot - view.left) / view.dots, ringY = (record.line + 0.5 - view.top) / view.lines;
    ring.hidden = ringX < 0 || ringX > 1 || ringY < 0 || ringY > 1;
    ring.style.left = (ringX * 100) + '%';
    ring.style.top = (ringY * 100) + '%';
    // On the page on screen, the byte the beam is scanning.
    const scanned = $('scanned');
    scanned.hidden = record.line >= 400 || record.dot >= 640;
    scanned.style.left = (Math.floor(record.dot / 16) * 8 / 320 * 100) + '%';
    scanned.style.top = (Math.floor(record.line / 2) / 200 * 100) + '%';
    outline('last', record.lastOp, record.shownSegment);
    showRegisters(record.registers);
    showCounters(record.counters);
    showCost('cost-now', record.costNow);
    showCost('cost-last', record.costLast);
    showTour(record.tour);
    showWhatIf(record);
    $('link').value = new URL(record.link, location.href).href;
    if (record.paused) {
      try { history.replaceState(null, '', record.link); } catch (error) { /* a sandboxed frame */ }
    }
  };

  // Outlines a memory operation's byte, and the other end of a latched copy, on
  // the page views: `which` is 'last' (the operation just run) or 'hover'.
  function outline(which, details, shownSegment) {
    for (const end of ['source', 'destination']) {
      for (const page of ['shown', 'drawn']) {
        const box = $(which + '-' + end + '-' + page);
        const at = details && details[end];
        const here = at && ((at.segment === shownSegment) === (page === 'shown')) && at.row < 200;
        box.hidden = !here;
        if (here) {
          box.style.left = (at.byte * 8 / 320 * 100) + '%';
          box.style.top = (at.row / 200 * 100) + '%';
        }
      }
    }
  }

  function showRegisters(registers) {
    const panel = $('registers');
    if (panel.children.length === 0) {
      let block = null;
      for (const r of registers) {
        if (r[0] !== block) {
          block = r[0];
          const heading = document.createElement('div');
          heading.className = 'heading';
          heading.textContent = block;
          panel.appendChild(heading);
        }
        const row = document.createElement('div');
        row.className = 'register';
        panel.appendChild(row);
      }
    }
    const rows = panel.querySelectorAll('.register');
    registers.forEach(function (r, i) {
      const line = (r[1] + '                    ').slice(0, 22) + r[2];
      if (rows[i].textContent !== line) rows[i].textContent = line;
      rows[i].classList.toggle('changed', r[3]);
    });
  }

  function fillTable(body, rows, columns) {
    while (body.children.length > rows.length) body.lastChild.remove();
    while (body.children.length < rows.length) {
      const tr = document.createElement('tr');
      for (let i = 0; i < columns; ++i) tr.appendChild(document.createElement('td'));
      body.appendChild(tr);
    }
    rows.forEach(function (row, i) {
      const cells = body.children[i].children;
      for (let c = 0; c < columns; ++c) {
        const value = String(row[c]);
        if (cells[c].textContent !== value) cells[c].textContent = value;
      }
    });
  }

  // A frame's cost: by mark and by band (name, colour, operations, us, lines,
  // share), the band's arithmetic and the same counts at every timing.
  function showCost(id, cost) {
    const strip = function (rows) { return rows.map(function (r) { return [r[0], r[2], r[3], r[4], r[5]]; }); };
    fillTable($(id + '-rows'), strip(cost.rows), 5);
    fillTable($(id + '-bands'), strip(cost.bands), 5);
    text(id + '-arithmetic', cost.arithmetic.join('\n'));
    fillTable($(id + '-presets'), cost.presets.map(function (p) {
      return [p[0], p[1], p[2], p[3] > 0 ? 'rows 0-' + (p[3] - 1) : 'none'];
    }), 4);
  }

  function showCounters(rows) {
    const body = $('counters');
    if (body.children.length === 0) {
      rows.forEach(function (row, kind) {
        const tr = document.createElement('tr');
        tr.innerHTML = '<td><label><input type="checkbox"><span class="swatch"></span><span></span></label></td>' +
          '<td class="n"></td><td class="n"></td>';
        tr.querySelector('.swatch').style.background = row[1];
        tr.querySelector('label span:last-child').textContent = row[0];
        tr.querySelector('input').addEventListener('change', function (event) {
          hidden = event.target.checked ? hidden & ~(1 << kind) : hidden | 1 << kind;
          setView();
        });
        body.appendChild(tr);
      });
      const total = document.createElement('tr');
      total.className = 'total';
      total.innerHTML = '<td>all</td><td class="n"></td><td class="n"></td>';
      body.appendChild(total);
    }
    if (hidden === null) hidden = rows.reduce(function (bits, row, kind) { return row[4] ? bits | 1 << kind : bits; }, 0);
    let now = 0, before = 0;
    rows.forEach(function (row, kind) {
      const cells = body.children[kind].children;
      cells[0].querySelector('input').checked = !row[4];
      if (cells[1].textContent !== String(row[2])) cells[1].textContent = row[2];
      if (cells[2].textContent !== String(row[3])) cells[2].textContent = row[3];
      now += row[2];
      before += row[3];
    });
    const totals = body.lastChild.children;
    totals[1].textContent = now;
    totals[2].textContent = before;
  }

  function showTour(tour) {
    const panel = $('tour');
    panel.hidden = !tour;
    for (const element of document.querySelectorAll('.panel.highlight')) element.classList.remove('highlight');
    if (!tour) return;
    text('tour-stop', 'Stop ' + (tour.stop + 1) + ' of ' + tour.count + ': ' + tour.title);
    text('tour-text', tour.text);
    const highlighted = $('panel-' + tour.panel);
    if (highlighted) {
      highlighted.classList.add('highlight');
      highlighted.scrollIntoView({ block: 'nearest' }); // the panel the text speaks of, on screen
    }
  }

  // ---- What if: the frame on screen run again on a second PC ---------------------------

  const WHAT_IF_CHOICES = ['timing:isa8', 'timing:isa16', 'timing:vlb', 'timing:instant', 'no-latches', 'one-page'];
  let whatIf = new URLSearchParams(location.search).get('whatif');
  let whatIfShown = ''; // the variant and frame on show
  for (const choice of WHAT_IF_CHOICES) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = choice;
    button.addEventListener('click', function () {
      whatIf = choice;
      if (latest) showWhatIf(latest);
    });
    $('whatif-choices').appendChild(button);
  }
  function paint(id, pointer) {
    const image = contexts[id].createImageData(320, 200);
    const pixels = HEAPU32.subarray(pointer >> 2, (pointer >> 2) + 320 * 200);
    for (let i = 0; i < pixels.length; ++i) {
      image.data[4 * i] = (pixels[i] >> 16) & 255;
      image.data[4 * i + 1] = (pixels[i] >> 8) & 255;
      image.data[4 * i + 2] = pixels[i] & 255;
      image.data[4 * i + 3] = 255;
    }
    contexts[id].putImageData(image, 0, 0);
  }
  function figures(name, f) {
    return name + ': ' + f.operations + ' operations, ' + f.busy_us + ' us, grey band ' + f.band_rows + ' rows, ' +
      (f.fits ? 'fits one refresh' : 'does not fit: ' + f.refreshes + ' refreshes');
  }
  // Asked for by ?whatif= or a button: run while paused, once per frame and variant.
  function showWhatIf(record) {
    const panel = $('whatif');
    if (!whatIf || !record.paused) return;
    const key = whatIf + '@' + record.frame + '@' + record.timing;
    if (key === whatIfShown) return;
    whatIfShown = key;
    panel.hidden = false;
    const answer = JSON.parse(UTF8ToString(Module.ccall('inspect_what_if', 'number', ['number', 'string', 'string'],
      [Number(record.frame), record.timing, whatIf])));
    if (answer.error) {
      text('whatif-sentence', answer.error);
      return;
    }
    paint('whatif-real', Module._inspect_what_if_picture(0));
    paint('whatif-variant', Module._inspect_what_if_picture(1));
    text('whatif-real-text', figures('the effect, ' + record.timing, answer.real));
    text('whatif-variant-text', figures(answer.variant, answer.what_if));
    text('whatif-sentence', answer.sentence);
    panel.dataset.variant = answer.variant;
    panel.dataset.fits = String(answer.what_if.fits);
    panel.dataset.busyUs = String(answer.what_if.busy_us);
  }

  Module.showState = function (next) { setState(next); };
  // Going to the URL's moment: how far it has got, in the status line, until
  // the first stop there is published.
  Module.showProgress = function (line) { text('status', line); };

  // ---- Starting and ending --------------------------------------------------------------

  function showMessage(value) {
    text('message-text', value);
    $('message').hidden = false;
  }

  function start() {
    Module.ccall('inspect_run', 'number', [], [], { async: true }).then(function (code) {
      screen.dataset.exitCode = String(code);
      setState('ended');
      showMessage('The program ended with exit code ' + code + '.');
    }, function (error) {
      setState('ended');
      showMessage('The program failed: ' + error);
    });
  }

  Module.onRuntimeInitialized = function () {
    const query = location.search.slice(1);
    const error = Module.ccall('inspect_open', 'string', ['string'], [query]);
    if (error) {
      showMessage('Cannot open ?' + query + ': ' + error + '.');
      return;
    }
    start();
  };

  // ---- Controls: buttons, keys, taps --------------------------------------------------------

  function setView() {
    if (state === 'running' || state === 'paused') Module._inspect_set_view(plane, hidden, fade);
  }

  function cyclePlane() {
    plane = plane === 3 ? -1 : plane + 1;
    for (const input of document.querySelectorAll('input[name=plane]')) input.checked = Number(input.value) === plane;
    setView();
  }

  // The events of the frame on screen (and the one before) as a file.
  function exportEvents(json) {
    if (!latest) return;
    const data = UTF8ToString(Module._inspect_export(json ? 1 : 0));
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([data], { type: json ? 'application/json' : 'text/csv' }));
    link.download = 'tubes-frame-' + latest.frame + '-events.' + (json ? 'json' : 'csv');
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(link.href); }, 10000);
  }

  function copyLink() {
    const field = $('link');
    const done = function () { text('copied', 'link copied'); };
    if (navigator.clipboard && window.isSecureContext) {
      navigator.clipboard.writeText(field.value).then(done, function () { field.select(); });
    } else {
      field.select();
      try { if (document.execCommand('copy')) done(); } catch (error) { /* the field stays selected */ }
    }
  }

  const BUTTONS = {
    run: function () { command(COMMAND.runPause); },
    'step-op': function () { command(COMMAND.operation); },
    'step-mark': function () { command(COMMAND.mark); },
    'step-band': function () { command(COMMAND.band); },
    'step-frame': function () { command(COMMAND.frame); },
    'tour-next': function () { command(COMMAND.tourNext); },
    'tour-previous': function () { command(COMMAND.tourPrevious); },
    'tour-start': function () { command(COMMAND.tourNext); },
    'tour-off': function () { command(COMMAND.tourOff); },
    end: function () { command(COMMAND.end); },
    copy: copyLink,
    'export-csv': function () { exportEvents(false); },
    'export-json': function () { exportEvents(true); },
    again: function () { location.href = location.pathname; },
  };
  for (const id in BUTTONS) $(id).addEventListener('click', BUTTONS[id]);

  // The desktop inspector's keys, and letters for browsers that keep the
  // function keys for themselves. A held key repeats, as the keyboard repeats it.
  const KEYS = {
    F5: 'run', KeyP: 'run', F6: 'step-op', KeyO: 'step-op', F7: 'step-mark', KeyM: 'step-mark',
    F8: 'step-band', KeyB: 'step-band', F9: 'step-frame', KeyF: 'step-frame', F2: 'tour-next', KeyT: 'tour-next',
    Escape: 'tour-off', Space: 'end',
  };
  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(function () {});
    }
  }

  // F12: the screen as the monitor shows it now, 320 x 200.
  function saveScreen() {
    if (!latest) return;
    screen.toBlob(function (blob) {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = 'tubes-frame-' + latest.frame + '-op-' + latest.op + '.png';
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(function () { URL.revokeObjectURL(link.href); }, 10000);
    }, 'image/png');
  }

  window.addEventListener('keydown', function (event) {
    if (event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter')) {
      event.preventDefault();
      if (!event.repeat) toggleFullscreen();
      return;
    }
    if (event.code === 'F12') {
      event.preventDefault();
      if (!event.repeat) saveScreen();
      return;
    }
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.target instanceof HTMLInputElement && event.target.type === 'text') return;
    if (event.code === 'F1' || event.code === 'KeyV') {
      event.preventDefault();
      cyclePlane();
      return;
    }
    const button = event.shiftKey && KEYS[event.code] === 'tour-next' ? 'tour-previous' : KEYS[event.code];
    if (!button) return;
    event.preventDefault();
    if (event.repeat && (button === 'run' || button === 'end')) return;
    BUTTONS[button]();
  });

  for (const input of document.querySelectorAll('input[name=plane]')) {
    input.addEventListener('change', function () {
      plane = Number(input.value);
      setView();
    });
  }
  $('fade').addEventListener('change', function () {
    fade = Math.max(1, Math.min(1000000, Math.round(Number($('fade').value)) || 2000));
    setView();
  });
  $('slow').addEventListener('input', function () {
    const n = Math.round(Math.pow(1000, Number($('slow').value) / 100));
    text('slow-text', '1/' + n);
    Module._inspect_set_slow_down(n);
  });

  // Hovering the plot, or touching it, names the operation under the pointer.
  function hover(event) {
    if (!latest) return;
    const box = plot.getBoundingClientRect();
    const dot = Math.floor(view.left + (event.clientX - box.left) / box.width * view.dots);
    const line = Math.floor(view.top + (event.clientY - box.top) / box.height * view.lines);
    if (dot < 0 || dot >= 800 || line < 0 || line >= 449) return;
    const details = JSON.parse(UTF8ToString(Module._inspect_describe_at(line, dot)));
    text('hover', details.title ? details.frame + ': ' + details.title + '\n' + details.line + '\n' + details.where +
      (details.latches ? '\n' + details.latches : '') : 'line ' + line + ', dot ' + dot + ': no operation');
    outline('hover', details, latest.shownSegment);
  }
  plot.addEventListener('pointerdown', function (event) {
    hover(event);
    dragging = { x: event.clientX, y: event.clientY, left: view.left, top: view.top };
  });
  plot.addEventListener('pointermove', function (event) {
    if (!dragging || event.buttons === 0) {
      dragging = null;
      hover(event);
      return;
    }
    const box = plot.getBoundingClientRect();
    view.left = dragging.left - (event.clientX - dragging.x) / box.width * view.dots;
    view.top = dragging.top - (event.clientY - dragging.y) / box.height * view.lines;
    setPlotView();
  });
  plot.addEventListener('pointerup', function () { dragging = null; });

  // Zoom and pan on the page views, both alike: the wheel zooms about the
  // pointer, dragging pans; Whole pages goes back.
  const pages = { zoom: 1, x: 0, y: 0 };  // x, y: the view's top left, in page pixels
  function setPages() {
    pages.zoom = Math.min(16, Math.max(1, pages.zoom));
    pages.x = Math.min(320 - 320 / pages.zoom, Math.max(0, pages.x));
    pages.y = Math.min(200 - 200 / pages.zoom, Math.max(0, pages.y));
    for (const id of ['shown-inner', 'drawn-inner']) {
      $(id).style.transform = 'scale(' + pages.zoom + ') translate(' + (-pages.x / 3.2) + '%, ' + (-pages.y / 2) + '%)';
    }
  }
  let pageDrag = null;
  for (const id of ['shown', 'drawn']) {
    const frame = $(id + '-inner').parentElement;
    frame.addEventListener('wheel', function (event) {
      event.preventDefault();
      const box = frame.getBoundingClientRect();
      const fx = (event.clientX - box.left) / box.width, fy = (event.clientY - box.top) / box.height;
      const x = pages.x + fx * 320 / pages.zoom, y = pages.y + fy * 200 / pages.zoom;
      pages.zoom *= event.deltaY < 0 ? 1.25 : 0.8;
      pages.zoom = Math.min(16, Math.max(1, pages.zoom));
      pages.x = x - fx * 320 / pages.zoom;
      pages.y = y - fy * 200 / pages.zoom;
      setPages();
    }, { passive: false });
    frame.addEventListener('pointerdown', function (event) {
      pageDrag = { x: event.clientX, y: event.clientY, left: pages.x, top: pages.y, width: frame.getBoundingClientRect().width };
    });
    frame.addEventListener('pointermove', function (event) {
      if (!pageDrag || event.buttons === 0) { pageDrag = null; return; }
      const scale = 320 / pages.zoom / pageDrag.width;
      pages.x = pageDrag.left - (event.clientX - pageDrag.x) * scale;
      pages.y = pageDrag.top - (event.clientY - pageDrag.y) * scale;
      setPages();
    });
    frame.addEventListener('pointerup', function () { pageDrag = null; });
  }
  $('pages-whole').addEventListener('click', function () {
    Object.assign(pages, { zoom: 1, x: 0, y: 0 });
    setPages();
  });

  // Zoom and pan on the plot, as the desktop inspector's: the wheel zooms the
  // lines about the pointer, Ctrl or Shift and the wheel the dots; dragging pans.
  // Buttons do the same about the beam, for touch.
  let dragging = null;
  function setPlotView() {
    view.dots = Math.min(800, Math.max(8, view.dots));
    view.lines = Math.min(449, Math.max(2, view.lines));
    view.left = Math.min(800 - view.dots, Math.max(0, view.left));
    view.top = Math.min(449 - view.lines, Math.max(0, view.top));
    text('zoom-text', view.dots === 800 && view.lines === 449 ? 'whole frame'
      : 'dots ' + Math.round(view.left) + '-' + Math.round(view.left + view.dots) +
        ', lines ' + Math.round(view.top) + '-' + Math.round(view.top + view.lines));
    if (state === 'running' || state === 'paused') Module._inspect_set_plot_view(view.left, view.dots, view.top, view.lines);
  }
  function zoom(factor, across, atX, atY) {
    if (across) {
      const dot = view.left + atX * view.dots;
      view.dots *= factor;
      view.left = dot - atX * Math.min(800, Math.max(8, view.dots));
    } else {
      const line = view.top + atY * view.lines;
      view.lines *= factor;
      view.top = line - atY * Math.min(449, Math.max(2, view.lines));
    }
    setPlotView();
  }
  plot.addEventListener('wheel', function (event) {
    event.preventDefault();
    const box = plot.getBoundingClientRect();
    zoom(event.deltaY < 0 ? 0.8 : 1.25, event.ctrlKey || event.shiftKey,
      (event.clientX - box.left) / box.width, (event.clientY - box.top) / box.height);
  }, { passive: false });
  function atBeam() {
    return latest ? [(latest.dot - view.left) / view.dots, (latest.line - view.top) / view.lines] : [0.5, 0.5];
  }
  $('zoom-in').addEventListener('click', function () { const at = atBeam(); zoom(0.5, false, at[0], at[1]); });
  $('zoom-out').addEventListener('click', function () { const at = atBeam(); zoom(2, false, at[0], at[1]); });
  $('zoom-whole').addEventListener('click', function () {
    Object.assign(view, { left: 0, dots: 800, top: 0, lines: 449 });
    setPlotView();
  });
})();
