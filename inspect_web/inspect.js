// The inspector page's script: DOM glue. It moves pictures, texts, keys, taps
// and the URL between the page and the module (inspect.cpp), which does all the
// work through the inspectors' controller: the commands, their keys and the
// pictures' sizes come from the module's model, read once. It keeps the DOM
// contract up to date:
//   canvas#screen        the monitor at the moment shown, exactly, one canvas
//                        pixel a frame pixel (rows the beam has scanned in this
//                        frame, the frame before below them)
//   data-frame           the frame period shown: retraces since the mode set, as
//                        the recorder numbers frames (frame N is scanned during it)
//   data-op              bus operations since that frame's start (the retrace)
//   data-operations      bus operations since the program's start
//   data-steps           steps and tour stops taken since the page opened
//   data-commands        the controller's commands taken since the page opened,
//                        of every kind (a step, a view, a filter)
//   data-state           running, paused (stopped at a moment) or ended
//   data-exit-code       the program's exit code, once ended
//   data-source          the line of the effect's source that issued the last
//                        operation, as render/compose.cpp:47 ("" for none)
//   #link                the link to the moment shown (also the address bar's
//                        query while paused)
//   #chain               the picked pixel's chain, one li a step from the pixel
//                        back to what made it, each with data-kind (copy-write,
//                        copy-read, drawer-write, clear, plane-write, pattern-row,
//                        earlier), data-op (its operation in its frame, 0 none)
//                        and data-frame (that frame, -1 none)
//   #panel-sine          the band in hand and the mirror, as the model has them:
//                        data-phase, data-band, data-entry (of the position
//                        table), data-byte-column, data-shift (the drawer),
//                        data-x and data-mirror-copies (blocks copied so far);
//                        canvas#sine the model's picture of them
//   [data-command]       a control that gives the controller's command of that id
// URL: ?frame=F&op=K[&timing=T][&tour=S][&mark=M] opens paused at op K of frame
// F (then at stop S of the tour, counted from 0, or at mark M); with none of
// them the program runs from its start. &until=C sets the condition to run to
// (kind:plane-write,line:300, ...) and &pixel=X,Y picks a pixel of the screen,
// its chain shown.
// Emscripten puts this script ahead of the module's own code, in the same scope.
// While the run is suspended the page calls the exports directly, not through
// ccall, which would take over the promise the run's own ccall waits on.
'use strict';

(() => {
  // tubes.html, beside this file on disk, asks whether it is here: answer, and
  // start nothing. Only onRuntimeInitialized, set below, starts the run; the
  // module loads without it and does nothing. (A throw here would stop the
  // script too, but as an uncaught error on every load of tubes.html.)
  if (location.search === '?probe' && window.parent !== window) {
    window.parent.postMessage('tubes-inspect', '*');
    return;
  }
  const $ = (id) => document.getElementById(id);

  // Where tubes.html sits beside this page, a link opens it on the frame shown
  // (its frame=N takes 1 to 1000000). A server answers a HEAD request; from
  // disk, where the browser fetches nothing, the file is opened in a hidden
  // frame with ?probe, and answers by message before it starts anything.
  const effect = $('effect');
  effect.addEventListener('click', () => {
    const moment = new URL($('link').value || location.href, location.href).searchParams;
    const query = new URLSearchParams();
    const frame = Number(moment.get('frame'));
    if (frame >= 1 && frame <= 1000000) {
      query.set('frame', String(frame));
    }
    if (moment.get('timing')) {
      query.set('timing', moment.get('timing'));
    }
    effect.href = `tubes.html?${query}`;
  });
  window.addEventListener('load', () => {
    if (location.protocol !== 'file:') {
      fetch('tubes.html', { method: 'HEAD' }).then(
        (response) => {
          effect.hidden = !response.ok;
        },
        () => {},
      );
      return;
    }
    const probe = document.createElement('iframe');
    probe.hidden = true;
    window.addEventListener('message', (event) => {
      if (event.source === probe.contentWindow && event.data === 'tubes-page') {
        effect.hidden = false;
      }
    });
    probe.addEventListener('load', () => setTimeout(() => probe.remove(), 1000));
    probe.src = 'tubes.html?probe';
    document.body.appendChild(probe);
  });
  const screen = $('screen');
  const plot = $('plot');
  const contexts = {};
  for (const id of ['screen', 'plot', 'shown', 'drawn', 'whatif-real', 'whatif-variant', 'sine']) {
    contexts[id] = $(id).getContext('2d', { alpha: false });
  }

  let model = null; // the module's: commands, sizes, kinds
  const commandIndex = {}; // a command's id to its place in model.commands
  let state = null; // null before the run starts (and after a bad parameter)
  let latest = null; // the last record the module published with its texts
  let frame = null; // the last record of all
  Module.commands = []; // [index, value] pairs the run takes at its next stop

  // Playing, a panel out of view is not drawn: its texts wait until it comes
  // into view (drawn then from the last record) or the run stops, and its
  // pictures keep the rows they missed for the next one they show. Every
  // element of class panel is watched, whoever made it.
  let playing = false;
  const inView = new Set();
  const watched = new WeakSet();
  let showTexts = null; // below
  const views = new IntersectionObserver((entries) => {
    let more = false;
    for (const entry of entries) {
      if (entry.isIntersecting) {
        more = more || !inView.has(entry.target);
        inView.add(entry.target);
      } else {
        inView.delete(entry.target);
      }
    }
    if (more && latest) showTexts(latest);
  });
  const watchPanels = () => {
    for (const panel of document.querySelectorAll('.panel')) {
      if (!watched.has(panel)) {
        watched.add(panel);
        views.observe(panel);
      }
    }
  };
  const seen = (element) => {
    const panel = element && element.closest('.panel');
    return !playing || !panel || inView.has(panel);
  };
  // A folded panel's texts wait too, until it is unfolded; its pictures do not,
  // so that it opens on the picture of the moment.
  const read = (element) => {
    const panel = element && element.closest('.panel');
    return seen(element) && !(panel && panel.classList.contains('folded'));
  };

  // Which of the module's costliest work the page shows, as its PANEL_ bits: the
  // plot's and the page views' pictures while their panels are in view, the cost
  // tables and the Source tab while theirs are in view and open. Playing, the
  // module makes only these (a record then lacks the others' fields).
  const PANEL_BITS = [
    ['plot', 1, false],
    ['shown', 2, false],
    ['cost-now-rows', 4, true],
    ['panel-source', 8, true],
  ];
  Module.shownPanels = () => {
    let bits = 0;
    PANEL_BITS.forEach(([id, bit, texts]) => {
      const panel = $(id).closest('.panel');
      if (inView.has(panel) && !(texts && panel.classList.contains('folded'))) bits |= bit;
    });
    return bits;
  };

  const text = (id, value) => {
    const element = $(id);
    if (element && element.textContent !== value && read(element)) element.textContent = value;
  };

  // A touch screen has no function keys: buttons say what they do, and the
  // hints speak of taps and drags.
  const touch = matchMedia('(pointer: coarse)').matches;
  const keyed = (label, key) => (touch ? label : `${label} (${key})`);

  const setState = (next) => {
    state = next;
    screen.dataset.state = next;
    document.body.dataset.state = next;
    $('run').textContent = keyed(next === 'running' ? 'Pause' : 'Run', 'F5');
  };

  // A command for the run: at once if it waits for one, else when it next
  // stops. A held key repeats no faster than steps are taken: a command that
  // repeats waits behind nothing.
  const command = (id, value = -2) => {
    if (state !== 'running' && state !== 'paused') return;
    const index = commandIndex[id];
    if (Module.commands.length > 0 && model.commands[index].repeats) return;
    Module.commands.push([index, value]);
    if (Module.wake) {
      const wake = Module.wake;
      Module.wake = null;
      wake();
    }
  };

  // ---- What the module publishes at each stop -----------------------------------------

  // A picture's rows [first, end) that changed since the canvas took it, with
  // those it missed while out of view.
  const missed = {};
  const put = (id, pointer, size, [first, end] = [0, 0]) => {
    const was = missed[id];
    if (was) {
      [first, end] = end > first ? [Math.min(first, was[0]), Math.max(end, was[1])] : was;
    }
    if (end <= first) return;
    if (!seen($(id))) {
      missed[id] = [first, end];
      return;
    }
    delete missed[id];
    const bytes = new Uint8ClampedArray(HEAPU8.buffer, pointer, size.width * size.height * 4);
    contexts[id].putImageData(
      new ImageData(bytes, size.width, size.height),
      0,
      0,
      0,
      first,
      size.width,
      end - first,
    );
  };

  const percent = (fraction) => `${fraction * 100}%`;

  // Places an element over a picture at (x, y) of a picture `size` across.
  const place = (element, x, y, size) => {
    element.style.left = percent(x / size.width);
    element.style.top = percent(y / size.height);
  };

  Module.publish = (record, screenPixels, plotPixels, shownPixels, drawnPixels) => {
    frame = record;
    playing = !record.paused;
    put('screen', screenPixels, model.screen, record.screenRows);
    for (const key of ['frame', 'op', 'operations', 'steps', 'commands'])
      screen.dataset[key] = String(record[key]);
    screen.dataset.source = record.sourceName;
    if (!record.texts) return; // running: the pictures and texts come as often as the controller says
    watchPanels(); // a panel made since is watched from its first texts on
    latest = record;
    put('plot', plotPixels, model.plot, record.plotRows);
    put('shown', shownPixels, model.page, record.shownRows);
    put('drawn', drawnPixels, model.page, record.drawnRows);
    showTexts(record);
  };

  showTexts = (record) => {
    const simple = {
      status: 'status',
      last: 'last',
      lastWhere: 'last-where',
      lastLatches: 'last-latches',
      lastMark: 'last-mark',
      beam: 'beam-text',
      shownPage: 'shown-page',
      drawnPage: 'drawn-page',
      message: 'message-line',
      busy: 'busy-text',
      into: 'into-text',
      indicator: 'indicator',
    };
    for (const key in simple) text(simple[key], record[key]);
    if (read($('busy-bar'))) {
      $('busy-bar').style.width = percent(Math.min(1, record.busyShare));
      $('into-bar').style.width = percent(Math.min(1, record.intoShare));
    }
    showBeam(record);
    showViews(record);
    outline('last', record.lastOp, record.shownSegment);
    showRegisters(record.registers);
    showCounters(record.counters);
    showCost('cost-now', record.costNow);
    showCost('cost-last', record.costLast);
    showTour(record.tour);
    showExtra(record.extra);
    showWhatIf(record);
    showSine();
    if (read($('panel-source')) && record.source) {
      showSource(record);
      showOps(record);
      showChain(record.chain);
      showPath(record.dataPath);
    }
    if (read($('picked-ops')) && record.pickedOps) showPickedOps(record);
    if (read($('link'))) $('link').value = new URL(record.link, location.href).href;
    if (record.paused) {
      try {
        history.replaceState(null, '', record.link);
      } catch {
        // a sandboxed frame keeps its address
      }
    }
  };

  // The beam: a line across the screen, a ring on the plot, and on the page on
  // screen the byte it is scanning.
  const showBeam = (record) => {
    const shown = record.line < model.displayed.lines;
    const beam = $('beam');
    beam.hidden = !shown;
    beam.style.top = percent(record.line / model.displayed.lines);
    const view = record.plotView;
    const ringX = (record.dot - view.left) / view.dots;
    const ringY = (record.row + 0.5 - view.top) / view.lines;
    const ring = $('ring');
    ring.hidden = record.previousFrame || ringX < 0 || ringX > 1 || ringY < 0 || ringY > 1;
    ring.style.left = percent(ringX);
    ring.style.top = percent(ringY);
    // Line 0, where the picture starts, 37 rows below the retrace at the top.
    const zeroY = (model.lineZeroRow - view.top) / view.lines;
    $('line0').hidden = zeroY < 0 || zeroY > 1;
    $('line0').style.top = percent(zeroY);
    // Two dots a pixel across and two lines a row: the mode doubles both.
    const scanned = $('scanned');
    scanned.hidden = !shown || record.dot >= model.displayed.dots;
    const pixel = Math.floor((record.dot * model.page.width) / model.displayed.dots);
    const row = Math.floor((record.line * model.page.height) / model.displayed.lines);
    place(scanned, pixel - (pixel % 8), row, model.page);
  };

  // The zoom of the plot and of the page views, as the controller keeps it.
  const showViews = (record) => {
    const view = record.plotView;
    const whole =
      view.left === 0 &&
      view.top === 0 &&
      view.dots === model.plot.width &&
      view.lines === model.plot.height;
    const range = (start, span) => `${Math.round(start)}-${Math.round(start + span)}`;
    text(
      'zoom-text',
      whole
        ? 'shown: the whole frame'
        : `shown: dots ${range(view.left, view.dots)}, rows ${range(view.top, view.lines)}`,
    );
    const page = record.pageView;
    const scale = model.page.width / page.width;
    const move = `translate(${percent(-page.x / model.page.width)}, ${percent(-page.y / model.page.height)})`;
    for (const id of ['shown-inner', 'drawn-inner'])
      $(id).style.transform = `scale(${scale}) ${move}`;
    for (const input of document.querySelectorAll('input[name=plane]')) {
      input.checked = Number(input.value) === record.plane;
    }
    $('previous-frame').checked = record.previousFrame;
  };

  // Outlines a memory operation's byte, and the other end of a latched copy, on
  // the page views: `which` is 'last' (the operation just run) or 'hover'.
  const outline = (which, details, shownSegment) => {
    for (const end of ['source', 'destination']) {
      for (const page of ['shown', 'drawn']) {
        const box = $(`${which}-${end}-${page}`);
        const at = details && details[end];
        const here =
          at && (at.segment === shownSegment) === (page === 'shown') && at.row < model.page.height;
        box.hidden = !here;
        if (here) place(box, at.byte * 8, at.row, model.page);
      }
    }
  };

  const showRegisters = (registers) => {
    const panel = $('registers');
    if (panel.children.length === 0) {
      let block = null;
      for (const register of registers) {
        if (register[0] !== block) {
          block = register[0];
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
    if (!read(panel)) return;
    const rows = panel.querySelectorAll('.register');
    registers.forEach(([, name, value, changed], i) => {
      const line = name.padEnd(22) + value;
      if (rows[i].textContent !== line) rows[i].textContent = line;
      rows[i].classList.toggle('changed', changed);
    });
  };

  const fillTable = (body, rows) => {
    while (body.children.length > rows.length) body.lastChild.remove();
    while (body.children.length < rows.length) {
      const tr = document.createElement('tr');
      for (let i = 0; i < rows[0].length; ++i) tr.appendChild(document.createElement('td'));
      body.appendChild(tr);
    }
    rows.forEach((row, i) => {
      const cells = body.children[i].children;
      row.forEach((value, c) => {
        if (cells[c].textContent !== String(value)) cells[c].textContent = String(value);
      });
    });
  };

  // A frame's cost: by mark and by band (name, colour, operations, us, lines,
  // share), the band's arithmetic and the same counts at every timing.
  const showCost = (id, cost) => {
    if (!cost || !read($(`${id}-rows`))) return;
    const strip = (rows) =>
      rows.map(([name, , operations, us, lines, share]) => [name, operations, us, lines, share]);
    text(`${id}-title`, cost.title);
    fillTable($(`${id}-rows`), strip(cost.rows));
    fillTable($(`${id}-bands`), strip(cost.bands));
    text(`${id}-arithmetic-title`, cost.arithmeticTitle);
    text(`${id}-arithmetic`, cost.arithmetic.join('\n'));
    fillTable($(`${id}-presets`), cost.presets);
  };

  const showCounters = (rows) => {
    const body = $('counters');
    if (body.children.length === 0) {
      model.kinds.forEach((kind, index) => {
        const tr = document.createElement('tr');
        tr.innerHTML =
          '<td><label><input type="checkbox"><span class="swatch"></span><span></span></label></td>' +
          '<td class="n"></td><td class="n"></td>';
        tr.querySelector('.swatch').style.background = kind.colour;
        tr.querySelector('label span:last-child').textContent = kind.name;
        tr.querySelector('input').addEventListener('change', () => command('filter', index));
        body.appendChild(tr);
      });
      const total = document.createElement('tr');
      total.className = 'total';
      total.innerHTML = '<td>all</td><td class="n"></td><td class="n"></td>';
      body.appendChild(total);
    }
    if (!read(body)) return;
    let now = 0;
    let before = 0;
    rows.forEach(([thisFrame, lastFrame, shown], kind) => {
      const cells = body.children[kind].children;
      cells[0].querySelector('input').checked = shown;
      if (cells[1].textContent !== String(thisFrame)) cells[1].textContent = thisFrame;
      if (cells[2].textContent !== String(lastFrame)) cells[2].textContent = lastFrame;
      now += thisFrame;
      before += lastFrame;
    });
    const totals = body.lastChild.children;
    totals[1].textContent = now;
    totals[2].textContent = before;
  };

  let tourShown = null; // the stop whose panel was last brought into view
  const showTour = (tour) => {
    $('tour').hidden = !tour;
    document.body.classList.toggle('touring', Boolean(tour));
    const highlighted = tour && $(`panel-${tour.panel}`);
    for (const element of document.querySelectorAll('.panel.highlight'))
      if (element !== highlighted) element.classList.remove('highlight');
    if (!tour) {
      tourShown = null;
      return;
    }
    text('tour-stop', tour.title);
    text('tour-text', tour.text);
    if (!highlighted) return;
    highlighted.classList.add('highlight');
    const stop = `${tour.stop}@${latest.frame}`;
    if (stop === tourShown) return; // the reader may have scrolled since
    tourShown = stop;
    fold(highlighted, false);
    bringIntoView(highlighted);
  };

  // The stop's panel on screen with its text: on a wide screen the text stays
  // at the top of its column (sticky) and the panel comes up below it; on a
  // phone the text and the panel follow each other, and the page scrolls to
  // whichever of them comes first.
  const bringIntoView = (panel) => {
    const tour = $('tour');
    const words = tour.getBoundingClientRect();
    const box = panel.getBoundingClientRect();
    const margin = 8;
    const beside = box.right <= words.left || box.left >= words.right;
    if (getComputedStyle(tour).position === 'sticky') {
      const top = beside ? margin : words.height + 2 * margin;
      if (box.top >= top && box.bottom <= innerHeight) return;
      window.scrollBy(0, box.top - top);
      return;
    }
    const first = Math.min(box.top, words.top);
    if (first >= 0 && Math.max(box.bottom, words.bottom) <= innerHeight) return;
    window.scrollBy(0, first - margin);
  };

  // ---- What if: the frame on screen run again on a second PC ---------------------------

  const WHAT_IF_CHOICES = [
    'timing:isa8',
    'timing:isa16',
    'timing:vlb',
    'timing:instant',
    'no-latches',
    'one-page',
  ];
  let whatIf = new URLSearchParams(location.search).get('whatif');
  let whatIfShown = ''; // the variant and frame on show
  // A 320 x 200 picture of 0xRRGGBB words from the module's memory.
  // A what-if's monitor, in the canvas's byte order as the screen is.
  const paint = (id, pointer) => {
    if (!pointer) return;
    const { width, height } = model.screen;
    const bytes = new Uint8ClampedArray(HEAPU8.buffer, pointer, width * height * 4);
    contexts[id].putImageData(new ImageData(bytes, width, height), 0, 0);
  };
  const figures = (name, f) =>
    `${name}: ${f.operations} operations, ${f.busy_us} us, grey band ${f.band_rows} rows, ` +
    (f.fits ? 'fits one refresh' : `does not fit: ${f.refreshes} refreshes`);
  // Asked for by ?whatif= or a button: run while paused, once per frame and variant.
  const showWhatIf = (record) => {
    const panel = $('whatif');
    if (!whatIf || !record.paused) return;
    const key = `${whatIf}@${record.frame}@${record.timing}`;
    if (key === whatIfShown) return;
    if (!whatIfShown) panel.scrollIntoView({ block: 'nearest' }); // opened on it
    whatIfShown = key;
    const answer = JSON.parse(
      UTF8ToString(
        Module.ccall(
          'inspect_what_if',
          'number',
          ['number', 'string', 'string'],
          [Number(record.frame), record.timing, whatIf],
        ),
      ),
    );
    for (const button of $('whatif-choices').children)
      button.classList.toggle('chosen', button.textContent === whatIf);
    if (answer.error) {
      text('whatif-sentence', answer.error);
      return;
    }
    paint('whatif-real', Module._inspect_what_if_picture(0));
    paint('whatif-variant', Module._inspect_what_if_picture(1));
    text('whatif-real-text', figures(`the effect, ${record.timing}`, answer.real));
    text('whatif-variant-text', figures(answer.variant, answer.what_if));
    text('whatif-sentence', answer.sentence);
    panel.dataset.variant = answer.variant;
    panel.dataset.fits = String(answer.what_if.fits);
    panel.dataset.busyUs = String(answer.what_if.busy_us);
  };
  for (const choice of WHAT_IF_CHOICES) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = choice;
    // The run is asked to stop again (the controller takes the choice), so that
    // the second PC runs from inside it, not while it is suspended.
    button.addEventListener('click', () => {
      whatIf = choice;
      command('whatif', WHAT_IF_CHOICES.indexOf(choice));
    });
    $('whatif-choices').appendChild(button);
  }

  // ---- The sine and the mirror: the band in hand on the position table's curve -----------

  // Made by the module only while the panel is in view; its figures on the
  // panel for a test to read beside the picture.
  const showSine = () => {
    const panel = $('panel-sine');
    if (!read(panel)) return;
    const sine = JSON.parse(UTF8ToString(Module._inspect_sine()));
    const { width, height } = model.sine;
    const bytes = new Uint8ClampedArray(
      HEAPU8.buffer,
      Module._inspect_sine_picture(),
      width * height * 4,
    );
    contexts.sine.putImageData(new ImageData(bytes, width, height), 0, 0);
    text('sine-text', sine.text);
    text('sine-curve-text', sine.curveText);
    text('mirror-text', sine.mirrorText);
    for (const key of ['phase', 'band', 'entry', 'byteColumn', 'shift', 'x', 'mirrorCopies'])
      panel.dataset[key] = String(sine[key]);
  };

  // Panels of lines only, as the model made them: each in a section of its own.
  const showExtra = (panels) => {
    const column = $('extra');
    for (const panel of panels) {
      let section = $(`panel-${panel.id}`);
      if (!section) {
        section = document.createElement('section');
        section.className = 'panel';
        section.id = `panel-${panel.id}`;
        section.innerHTML = '<h2></h2><pre class="mono"></pre>';
        section.querySelector('h2').textContent = panel.title;
        column.appendChild(section);
        arrangePanels();
      }
      if (!read(section)) continue;
      const lines = panel.lines.join('\n');
      const pre = section.querySelector('pre');
      if (pre.textContent !== lines) pre.textContent = lines;
    }
  };

  // ---- The panels: folded or open, in the reader's order ------------------------------

  // Each panel's title folds it and its arrows move it past the panel before or
  // after it, from one column to the other at a column's end; the page keeps
  // the choice in the browser's storage for this file. Only panels move: the
  // columns stay as they are. (On a phone the screen and the controls stay
  // first, and are left out when others move.)
  const LAYOUT = 'tubes-inspect-panels';
  const phone = matchMedia('(max-width: 900px)');
  const kept = (() => {
    try {
      const layout = JSON.parse(localStorage.getItem(LAYOUT));
      return layout && typeof layout === 'object' ? layout : {};
    } catch {
      return {}; // none kept, or no storage here (a sandboxed frame)
    }
  })();
  const movable = (panel) =>
    panel.id !== 'tour' &&
    !(phone.matches && (panel.id === 'panel-screen' || panel.id === 'panel-controls'));
  const panelsInOrder = () => [...document.querySelectorAll('main .panel')].filter(movable);

  const keepLayout = () => {
    const columns = {};
    for (const column of document.querySelectorAll('main .column'))
      columns[column.id] = [...column.children].map((child) => child.id).filter(Boolean);
    const folded = [...document.querySelectorAll('main .panel.folded')].map((panel) => panel.id);
    try {
      localStorage.setItem(LAYOUT, JSON.stringify({ columns, folded }));
    } catch {
      // nowhere to keep it: the page still folds and moves
    }
  };

  const fold = (panel, folded, keep = false) => {
    const button = panel.querySelector('h2 .fold');
    if (!button || panel.classList.contains('folded') === folded) return;
    panel.classList.toggle('folded', folded);
    button.setAttribute('aria-expanded', String(!folded));
    if (keep) keepLayout();
    if (!folded && latest) showTexts(latest); // what it missed while folded
  };

  const move = (panel, by) => {
    const panels = panelsInOrder();
    const other = panels[panels.indexOf(panel) + by];
    if (!other) return;
    if (by < 0) other.before(panel);
    else other.after(panel);
    keepLayout();
    panel.querySelector(`h2 .move button:nth-child(${by < 0 ? 1 : 2})`).focus(); // for the next press
  };

  // The heading's title becomes the fold button; two arrows follow it.
  const decorate = (panel) => {
    const heading = panel.querySelector(':scope > h2');
    if (!heading || heading.querySelector('.fold')) return;
    const title = heading.textContent;
    heading.textContent = '';
    const button = (label, className, name, action) => {
      const made = document.createElement('button');
      made.type = 'button';
      made.textContent = label;
      if (className) made.className = className;
      made.title = name;
      made.setAttribute('aria-label', name);
      made.addEventListener('click', action);
      return made;
    };
    const folding = button(title, 'fold', `${title}: fold or unfold`, () =>
      fold(panel, !panel.classList.contains('folded'), true),
    );
    folding.setAttribute('aria-expanded', 'true');
    const arrows = document.createElement('span');
    arrows.className = 'move';
    arrows.append(
      button('\u2191', '', `Move ${title} up`, () => move(panel, -1)),
      button('\u2193', '', `Move ${title} down`, () => move(panel, 1)),
    );
    heading.append(folding, arrows);
  };

  // Every panel decorated, and put where the reader last left it (once each:
  // a panel the model adds later finds its place when it comes).
  const placed = new WeakSet();
  const positioned = new WeakSet();
  let first = null; // the page's own order, taken before a kept one is put in its place
  const arrangePanels = () => {
    if (!first) {
      first = {};
      for (const column of document.querySelectorAll('main .column'))
        first[column.id] = [...column.children].map((child) => child.id).filter(Boolean);
    }
    const columns = kept.columns && typeof kept.columns === 'object' ? kept.columns : {};
    for (const id of Object.keys(columns)) {
      const children = columns[id];
      const column = $(id);
      if (!column || !column.classList.contains('column') || !Array.isArray(children)) continue;
      for (const childId of children) {
        const child = typeof childId === 'string' && $(childId);
        if (!child || positioned.has(child) || child.id === 'tour') continue;
        const panel = child.classList.contains('panel') && !child.contains(column);
        if (panel || child.parentElement === column) {
          positioned.add(child);
          column.appendChild(child);
        }
      }
    }
    const folded = Array.isArray(kept.folded) ? kept.folded : [];
    for (const panel of document.querySelectorAll('main .panel')) {
      if (placed.has(panel)) continue;
      placed.add(panel);
      decorate(panel);
      if (folded.includes(panel.id)) fold(panel, true);
    }
  };

  // Panels as at first: every panel open, in the page's own order (one the
  // model added since at the end, where it came), and nothing kept.
  const resetPanels = () => {
    for (const id of Object.keys(first))
      for (const childId of first[id]) if ($(childId)) $(id).appendChild($(childId));
    const known = new Set(Object.values(first).flat());
    for (const panel of document.querySelectorAll('main .panel'))
      if (!known.has(panel.id)) $('extra').appendChild(panel);
    for (const panel of document.querySelectorAll('main .panel.folded')) fold(panel, false);
    try {
      localStorage.removeItem(LAYOUT);
    } catch {
      // nothing was kept
    }
  };
  $('panels-reset').addEventListener('click', resetPanels);

  // ---- What made what: the Source panel's four tabs -------------------------------------

  const tab = (name) => {
    for (const button of document.querySelectorAll('[data-tab]')) {
      const on = button.dataset.tab === name;
      button.setAttribute('aria-selected', String(on));
      $(`tab-${button.dataset.tab}`).hidden = !on;
    }
    if (name === 'ops' && latest && latest.source) showOps(latest, true);
  };

  // A line of text (a div, or another tag), its class, for the Source tab, the list and the data path.
  const line = (parent, value, className, tag = 'div') => {
    const div = document.createElement(tag);
    div.textContent = value;
    div.className = className;
    parent.appendChild(div);
    return div;
  };

  // The Source tab: each file's lines are put in the DOM once, the first time
  // it is shown, in a scrolling box of its own; the others stay laid out and
  // scrolled where they were, but hidden and skipped (content-visibility), so
  // that going back to one costs next to nothing. A new stop moves only the
  // current line's mark, its instructions (under it, as the 386 runs them) and
  // the picked line's colour. Playing, the line, and often the file, changes
  // at every picture of the panels: rebuilding the file each time was most of
  // the page's work. Every line is ROW pixels high, so where to scroll is
  // arithmetic, and a scroll, which lays the page out at once, waits while
  // playing for the next animation frame, when the layout is the one the
  // browser has just made.
  let files = null; // [[name, text lines], ...], read once
  const source = { file: -1, line: 0, instructions: '', picked: 0, height: 0 };
  const fileBoxes = []; // by file: its box of lines, and where it is scrolled to in `scrolled`
  const sourceLine = (number) => {
    const box = fileBoxes[source.file];
    return (box && box.children[number - 1]) || document.createElement('div');
  };
  const showSource = (record) => {
    const at = record.source;
    text('source-title', at.title);
    if (at.file !== source.file) {
      if (fileBoxes[source.file]) fileBoxes[source.file].classList.add('away');
      source.file = at.file;
      if (at.file < 0) return;
      if (!files) {
        files = JSON.parse(UTF8ToString(Module._inspect_files())).map(([name, body]) => [
          name,
          body.split('\n'),
        ]);
      }
      if (!fileBoxes[at.file]) {
        const box = document.createElement('div');
        box.className = 'file scroll';
        box.scrolled = 0;
        box.addEventListener('scroll', () => {
          box.scrolled = box.scrollTop;
        });
        files[at.file][1].forEach((body, i) => {
          line(box, `${String(i + 1).padStart(4)}  ${body}`, '').dataset.line = String(i + 1);
        });
        fileBoxes[at.file] = box;
        $('source-lines').appendChild(box);
      }
      const box = fileBoxes[at.file];
      box.classList.remove('away');
      // What the box shows as it was left.
      source.line = Number(box.dataset.current || 0);
      source.instructions = box.dataset.instructions || '';
      source.picked = Number(box.dataset.picked || 0);
    }
    if (at.file < 0) return;
    const box = fileBoxes[at.file];
    // Which line is picked, coloured as such.
    const picked =
      Math.floor(record.pickedLine / 100000) === at.file ? record.pickedLine % 100000 : 0;
    if (picked !== source.picked) {
      sourceLine(source.picked).classList.remove('picked');
      sourceLine(picked).classList.add('picked');
      source.picked = picked;
      box.dataset.picked = String(picked);
    }
    const instructions = at.instructions.join('\n');
    if (at.line === source.line && instructions === source.instructions) return;
    for (const old of box.querySelectorAll('.asm')) old.remove();
    sourceLine(source.line).classList.remove('current');
    source.line = at.line;
    source.instructions = instructions;
    box.dataset.current = String(at.line);
    box.dataset.instructions = instructions;
    const current = sourceLine(at.line);
    if (!current.parentElement) return;
    current.classList.add('current');
    const under = document.createDocumentFragment();
    for (const instruction of at.instructions) line(under, `        ${instruction}`, 'asm current');
    current.after(under);
    // A new line is brought to a quarter of the way down, as on the desktop,
    // when paused; playing, only when it is out of sight, where a line that
    // jumps about is easier to follow.
    const y = (at.line - 1) * ROW;
    if (record.paused || y < box.scrolled || y + ROW > box.scrolled + source.height) {
      box.scrolled = Math.max(0, y - source.height / 4);
      const scroll = () => {
        box.scrollTop = box.scrolled;
      };
      if (record.paused) scroll();
      else requestAnimationFrame(scroll);
    }
  };
  // The boxes' height, as the browser lays them out, for the scroll above.
  new ResizeObserver(([entry]) => {
    source.height = entry.contentRect.height;
  }).observe($('source-lines'));

  // The list: only the rows in sight are in the DOM, 16 pixels each.
  const ROW = 16;
  const showOps = (record, follow = record.paused) => {
    text('rows-title', record.rowsTitle);
    text('condition-text', record.condition ? `condition: ${record.condition}` : '');
    if ($('tab-ops').hidden) return;
    const box = $('ops');
    const inner = $('ops-inner');
    inner.style.height = `${(record.rows + 1) * ROW}px`; // a row to spare below the last
    const y = record.currentRow * ROW;
    if (follow && (y < box.scrollTop || y > box.scrollTop + box.clientHeight - ROW))
      box.scrollTop = Math.max(0, y - box.clientHeight / 2);
    const first = Math.floor(box.scrollTop / ROW);
    const rows = JSON.parse(
      UTF8ToString(Module._inspect_rows(first, Math.ceil(box.clientHeight / ROW) + 1)),
    );
    inner.textContent = '';
    rows.forEach(([value, thisFrame, picked], i) => {
      const className =
        first + i === record.currentRow ? 'current' : picked ? 'picked' : thisFrame ? '' : 'before';
      line(inner, value, className).style.top = `${(first + i) * ROW}px`;
    });
  };

  let chainShown = -1;
  const showChain = (chain) => {
    text('chain-title', chain.title);
    const steps = chain.steps || [];
    const list = $('chain');
    list.textContent = '';
    for (const box of document.querySelectorAll('.byte.chain')) box.remove();
    for (const step of steps) {
      const item = document.createElement('li');
      item.textContent = `${step.kind.padEnd(13)} ${step.text}`;
      item.dataset.kind = step.kind;
      item.dataset.op = String(step.op);
      item.dataset.frame = String(step.frame);
      item.classList.toggle('decides', step.decides);
      list.appendChild(item);
      // Outlined on the page view that holds the byte: the chain from source to destination.
      const at = step.at;
      const page = at.segment === latest.shownSegment ? 'shown' : 'drawn';
      const box = document.createElement('div');
      box.className = 'byte chain';
      box.style.width = percent(8 / model.page.width);
      box.style.height = percent(1 / model.page.height);
      if (at.row < model.page.height) {
        place(box, at.byte * 8, at.row, model.page);
        $(`${page}-inner`).appendChild(box);
      }
    }
    // A pixel just picked brings its chain to the front, once.
    if (chain.steps && chain.pixel !== chainShown) tab('chain');
    chainShown = chain.pixel;
  };

  const showPath = (path) => {
    text('path-title', path.title);
    fillTable($('path-planes'), path.planes || []);
    const stages = $('path-stages');
    stages.textContent = '';
    for (const stage of path.stages || []) line(stages, stage, '', 'li');
    text('path-notes', (path.notes || []).join('\n'));
  };

  // The picked line's operations stand out in the plot.
  // The canvas is drawn again only when what it shows changed: cleared, a
  // canvas the size of the plot is a new picture for the browser to put on
  // the screen even when it was clear already.
  let pickedShown = '[0,[]]'; // clear
  const showPickedOps = (record) => {
    const view = record.plotView;
    const shown = JSON.stringify([record.pickedOps.length && view, record.pickedOps]);
    if (shown === pickedShown) return;
    pickedShown = shown;
    const canvas = $('picked-ops');
    const context = canvas.getContext('2d');
    context.clearRect(0, 0, canvas.width, canvas.height);
    context.strokeStyle = '#ff78ff';
    record.pickedOps.forEach(([row, dot]) => {
      const x = ((dot + 0.5 - view.left) / view.dots) * canvas.width;
      const y = ((row + 0.5 - view.top) / view.lines) * canvas.height;
      context.strokeRect(x - 3, y - 3, 6, 6);
    });
  };

  // The condition's text into the module's buffer, then set: what is wrong shows under it.
  const setCondition = () => {
    const bytes = new TextEncoder().encode($('condition').value).slice(0, 255);
    const buffer = Module._inspect_condition_buffer();
    HEAPU8.set(bytes, buffer);
    HEAPU8[buffer + bytes.length] = 0;
    const error = UTF8ToString(Module._inspect_set_condition());
    if (error) text('condition-text', error);
    return !error;
  };

  Module.showState = (next) => setState(next);
  // Going to the URL's moment: how far it has got, in the status line, until
  // the first stop there is published.
  Module.showProgress = (line) => text('status', line);

  // ---- The host's commands ------------------------------------------------------------

  const download = (name, blob) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  };

  // The events of the frame on screen and the one before, as a file.
  const exportEvents = (id) => {
    if (!latest) return;
    const exported = JSON.parse(UTF8ToString(Module._inspect_export(commandIndex[id])));
    const type = id === 'export-json' ? 'application/json' : 'text/csv';
    download(exported.name, new Blob([exported.text], { type }));
  };

  const copyLink = () => {
    const field = $('link');
    const done = () => text('copied', 'link copied');
    if (navigator.clipboard && window.isSecureContext) {
      navigator.clipboard.writeText(field.value).then(done, () => field.select());
    } else {
      field.select();
      try {
        if (document.execCommand('copy')) done();
      } catch {
        // the field stays selected
      }
    }
  };

  const toggleFullscreen = () => {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  };

  // The screen as the monitor shows it now, one pixel a frame pixel.
  const saveScreen = () => {
    if (!frame) return;
    screen.toBlob(
      (blob) => download(`tubes-frame-${frame.frame}-op-${frame.op}.png`, blob),
      'image/png',
    );
  };

  const HOST = {
    copy: copyLink,
    'export-csv': () => exportEvents('export-csv'),
    'export-json': () => exportEvents('export-json'),
    screenshot: saveScreen,
    fullscreen: toggleFullscreen,
  };

  const give = (id, value) => {
    // Run to the condition in the field, as it stands.
    if (id === 'run-to' && $('condition').value && !setCondition()) return;
    return HOST[id] ? HOST[id]() : command(id, value);
  };

  // ---- Starting and ending --------------------------------------------------------------

  const showMessage = (value) => {
    text('message-text', value);
    $('message').hidden = false;
  };

  const start = () => {
    Module.ccall('inspect_run', 'number', [], [], { async: true }).then(
      (code) => {
        screen.dataset.exitCode = String(code);
        setState('ended');
        showMessage(`The program ended with exit code ${code}.`);
      },
      (error) => {
        setState('ended');
        showMessage(`The program failed: ${error}`);
      },
    );
  };

  // ---- Controls: buttons, keys, the pointer -------------------------------------------------

  // Buttons and their key hints, from the command table.
  const wireButtons = () => {
    for (const element of document.querySelectorAll('[data-command]')) {
      const info = model.commands[commandIndex[element.dataset.command]];
      element.title = info.keyText ? `${info.description} (${info.keyText})` : info.description;
      if (element.tagName === 'BUTTON') element.addEventListener('click', () => give(info.id));
    }
    $('again').addEventListener('click', () => {
      location.href = location.pathname;
    });
    const hints = model.commands
      .filter((info) => info.keyText)
      .map((info) => `${info.keyText}: ${info.label}`);
    text(
      'keys',
      touch
        ? 'Tap a button to run, step or take the tour. On the plot: drag pans, a tap names the ' +
            'operation under it; on the page views: drag pans, pinch zooms; a tap on the screen or a ' +
            "page view follows that pixel's chain."
        : `Keys: ${hints.join(', ')}. On the plot and the page views: wheel zooms, drag pans.`,
    );
    if (touch) {
      for (const element of document.querySelectorAll('button[data-command]'))
        element.textContent = element.textContent.replace(/ \((Shift\+)?(F\d+|Esc)\)$/, '');
      for (const element of document.querySelectorAll('[data-touch]'))
        element.textContent = element.dataset.touch;
    }
    for (const input of document.querySelectorAll('input[name=plane]')) {
      input.addEventListener('change', () => command('plane', Number(input.value)));
    }
    $('previous-frame').addEventListener('change', (event) =>
      command('previous-frame', event.target.checked ? 1 : 0),
    );
    $('fade').addEventListener('change', () =>
      command('fade', Math.round(Number($('fade').value)) || 2000),
    );
    $('slow').addEventListener('input', () => {
      const n = Math.round(1000 ** (Number($('slow').value) / 100));
      text('slow-text', `1/${n}`);
      command('slow', n);
    });
  };

  // The keys of the command table: KeyboardEvent.code, "Alt+" or "Shift+" before a chord.
  const wireKeys = () => {
    const keys = {};
    for (const info of model.commands) for (const key of info.keys) keys[key] = info;
    window.addEventListener('keydown', (event) => {
      // Typing in a field (the condition) gives no command, but a function key still does.
      const typing = event.target instanceof HTMLInputElement && event.target.type === 'text';
      if (typing && !/^F\d+$/.test(event.code)) return;
      // Space and Enter on a focused button or box press it, and give no command.
      const pressing =
        event.target instanceof HTMLButtonElement || event.target instanceof HTMLInputElement;
      const modified = event.altKey || event.ctrlKey || event.metaKey;
      if (pressing && !modified && (event.code === 'Space' || event.code === 'Enter')) return;
      const chord =
        (event.altKey && keys[`Alt+${event.code}`]) ||
        (event.shiftKey && keys[`Shift+${event.code}`]);
      if (!chord && (event.ctrlKey || event.metaKey || event.altKey)) return;
      const info = chord || keys[event.code];
      if (!info) return;
      event.preventDefault();
      if (event.repeat && !info.repeats) return;
      give(info.id);
    });
  };

  // Where the pointer is over an element, as fractions of it.
  const at = (element, event) => {
    const box = element.getBoundingClientRect();
    return {
      x: (event.clientX - box.left) / box.width,
      y: (event.clientY - box.top) / box.height,
      box,
    };
  };

  // One zoom and pan for the plot and the page views: the wheel zooms about
  // the pointer a notch at a time, dragging pans, and two fingers pinching
  // zoom a notch each time they spread or close by a quarter; the controller
  // keeps both within the picture. The plot's wheel zooms its rows, or with
  // Ctrl or Shift its dots.
  const zoomable = (element, zoom) => {
    let drag = null;
    const fingers = new Map(); // pointerId -> where it is
    let pinch = 0; // the fingers' distance at the last notch
    const spread = () => {
      const [a, b] = [...fingers.values()];
      return Math.hypot(a.clientX - b.clientX, a.clientY - b.clientY);
    };
    element.addEventListener('pointerdown', (event) => {
      if (event.pointerType === 'touch') fingers.set(event.pointerId, event);
      if (fingers.size === 2) pinch = spread();
    });
    element.addEventListener('pointermove', (event) => {
      if (!fingers.has(event.pointerId)) return;
      fingers.set(event.pointerId, event);
      if (fingers.size !== 2 || !pinch) return;
      const ratio = spread() / pinch;
      if (ratio > 0.8 && ratio < 1.25) return;
      const [a, b] = [...fingers.values()];
      const where = at(element, {
        clientX: (a.clientX + b.clientX) / 2,
        clientY: (a.clientY + b.clientY) / 2,
      });
      zoom(where.x, where.y, ratio > 1 ? 1 : -1, 0, 0, false);
      pinch = spread();
    });
    for (const type of ['pointerup', 'pointercancel'])
      element.addEventListener(type, (event) => {
        fingers.delete(event.pointerId);
        pinch = 0;
      });
    element.addEventListener(
      'wheel',
      (event) => {
        event.preventDefault();
        const where = at(element, event);
        zoom(where.x, where.y, event.deltaY < 0 ? 1 : -1, 0, 0, event.ctrlKey || event.shiftKey);
      },
      { passive: false },
    );
    element.addEventListener('pointerdown', (event) => {
      drag = { x: event.clientX, y: event.clientY };
    });
    element.addEventListener('pointermove', (event) => {
      if (!drag || event.buttons === 0 || fingers.size > 1) {
        drag = null;
        return;
      }
      const where = at(element, event);
      zoom(
        where.x,
        where.y,
        0,
        (event.clientX - drag.x) / where.box.width,
        (event.clientY - drag.y) / where.box.height,
      );
      drag = { x: event.clientX, y: event.clientY };
    });
    element.addEventListener('pointerup', () => {
      drag = null;
    });
  };

  // Hovering the plot, or touching it, names the operation under the pointer.
  const hover = (event) => {
    if (!latest) return;
    const where = at(plot, event);
    const view = latest.plotView;
    const row = Math.floor(view.top + where.y * view.lines);
    const dot = Math.floor(view.left + where.x * view.dots);
    if (dot < 0 || dot >= model.plot.width || row < 0 || row >= model.plot.height) return;
    const details = JSON.parse(UTF8ToString(Module._inspect_describe_at(row, dot)));
    text(
      'hover',
      details.title
        ? [
            `${details.frame}, operation ${details.op}: ${details.title}`,
            details.line,
            details.where,
            details.issued && `issued by ${details.issued}`,
            details.latches,
          ]
            .filter(Boolean)
            .join('\n')
        : `row ${row}, dot ${dot}: no operation`,
    );
    outline('hover', details, latest.shownSegment);
  };

  const wirePointer = () => {
    const live = () => state === 'running' || state === 'paused';
    zoomable(
      plot,
      (x, y, wheel, dx, dy, across) =>
        live() && Module._inspect_zoom_plot(x, y, wheel, dx, dy, across),
    );
    for (const id of ['shown', 'drawn']) {
      zoomable(
        $(`${id}-inner`).parentElement,
        (x, y, wheel, dx, dy) => live() && Module._inspect_zoom_pages(x, y, wheel, dx, dy),
      );
    }
    // A click (not a drag) on the screen or a page view picks a pixel: its chain.
    const pick = (element, toPixel) => {
      let down = null;
      element.addEventListener('pointerdown', (event) => {
        down = [event.clientX, event.clientY];
      });
      element.addEventListener('click', (event) => {
        if (!live() || !down || Math.hypot(event.clientX - down[0], event.clientY - down[1]) > 4)
          return;
        const where = at(element, event);
        const [x, y, drawn] = toPixel(where.x, where.y);
        if (x >= 0 && x < model.page.width && y >= 0 && y < model.page.height)
          command('pixel', (drawn ? 1 << 17 : 0) | (Math.floor(y) << 9) | Math.floor(x));
      });
    };
    pick(screen, (x, y) => [x * model.screen.width, y * model.screen.height, false]);
    for (const id of ['shown', 'drawn']) {
      pick($(`${id}-inner`).parentElement, (x, y) => {
        const view = latest.pageView;
        return [view.x + x * view.width, view.y + y * view.height, id === 'drawn'];
      });
    }
    for (const button of document.querySelectorAll('[data-tab]'))
      button.addEventListener('click', () => tab(button.dataset.tab));
    tab('source');
    $('ops').addEventListener('scroll', () => latest && latest.source && showOps(latest, false));
    // A click on a line of the Source tab picks it: its operations stand out.
    $('source-lines').addEventListener('click', (event) => {
      const number = Number(event.target.dataset.line);
      if (number && source.file >= 0) command('line', source.file * 100000 + number);
    });
    $('condition').addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && setCondition()) give('run-to');
    });
    plot.addEventListener('pointerdown', hover);
    plot.addEventListener('pointermove', (event) => {
      if (event.buttons === 0) hover(event);
    });
  };

  // The pictures' sizes, the model's: each canvas one pixel a pixel of its
  // picture, shown at its aspect; the outlines on the page views a byte (8
  // pixels) by a row.
  const sizePictures = () => {
    const sizes = {
      screen: model.screen,
      plot: model.plot,
      'picked-ops': model.plot,
      shown: model.page,
      drawn: model.page,
      sine: model.sine,
    };
    for (const id in sizes) {
      $(id).width = sizes[id].width;
      $(id).height = sizes[id].height;
    }
    $('screen').parentElement.style.aspectRatio = '4 / 3'; // the monitor's, as tubes.html and the what-ifs show it
    $('plot').parentElement.style.aspectRatio = `${model.plot.width} / ${model.plot.height}`;
    for (const id of ['shown', 'drawn'])
      $(id).style.aspectRatio = `${model.page.width} / ${model.page.height}`;
    for (const box of document.querySelectorAll('.byte')) {
      box.style.width = percent(8 / model.page.width);
      box.style.height = percent(1 / model.page.height);
    }
  };

  Module.onRuntimeInitialized = () => {
    model = JSON.parse(UTF8ToString(Module._inspect_model()));
    model.commands.forEach((info, index) => {
      commandIndex[info.id] = index;
    });
    sizePictures();
    arrangePanels();
    wireButtons();
    wireKeys();
    wirePointer();
    const query = new URLSearchParams(location.search);
    const keys = ['frame', 'op', 'timing', 'tour', 'mark'];
    const error = Module.ccall(
      'inspect_open',
      'string',
      keys.map(() => 'string'),
      keys.map((key) => query.get(key)),
    );
    const cause = ['until', 'pixel'];
    const wrong =
      error ||
      Module.ccall(
        'inspect_open_cause',
        'string',
        cause.map(() => 'string'),
        cause.map((key) => query.get(key)),
      );
    if (wrong) {
      showMessage(wrong); // the value named and quoted, cut as tubes.html cuts it
      return;
    }
    $('condition').value = query.get('until') || '';
    start();
  };
})();
