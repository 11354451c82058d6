// The preview page: sliders in, pictures out. One update is in flight at a time; while it runs,
// only the latest settings are kept, so a drag never piles up requests.
'use strict';

const token = document.body.dataset.token;
const $ = (id) => document.getElementById(id);

const state = {
  tracks: [],   // {id, min, max, default} from /info
  checks: [],   // {id, default}
  zoom: 1,
  panX: 0,
  panY: 0,
  shown: null, // where the after-picture is drawn: {x, y, scale}
  drawn: {},   // host label -> {width, height, path}: its pixels, from /info
};

function url(path, params) {
  const q = new URLSearchParams(params);
  q.set('token', token);
  return path + '?' + q.toString();
}

function showStatus(text) {
  $('status').textContent = text;
}

// The settings as query parameters: frame, the sliders, the boxes, the scopes' gain.
function currentParams() {
  const p = { frame: $('frame').value };
  for (const t of state.tracks) p[t.id] = $(t.id).value;
  for (const c of state.checks) p[c.id] = $(c.id).checked ? '1' : '0';
  p.gain = $('gain').value;
  return p;
}

// ---- Words drawn by the server ----

// Sets el's text to `text`, with each host label in it that the server drew (Japanese, which a
// machine without Japanese fonts shows as boxes) drawn from the server's pixels in the text's
// colour. The label's text stays beside them, unpainted, for copying and for screen readers.
function showText(el, text) {
  const labels = Object.keys(state.drawn).sort((a, b) => b.length - a.length);
  el.replaceChildren();
  let rest = text;
  while (rest.length > 0) {
    let at = rest.length, found = null;
    for (const label of labels) {
      const i = rest.indexOf(label);
      if (i >= 0 && i < at) { at = i; found = label; }
    }
    if (at > 0) el.append(rest.slice(0, at));
    if (!found) break;
    el.append(drawnWord(found));
    rest = rest.slice(at + found.length);
  }
}

function drawnWord(label) {
  const { width, height, path } = state.drawn[label];
  const word = document.createElement('span');
  word.className = 'drawn';
  word.style.width = width + 'px';
  word.style.height = height + 'px';
  const svgNs = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(svgNs, 'svg');
  for (const [k, v] of Object.entries({ width, height, viewBox: `0 0 ${width} ${height}`, 'aria-hidden': 'true' }))
    svg.setAttribute(k, String(v));
  const shape = document.createElementNS(svgNs, 'path');
  shape.setAttribute('d', path);
  svg.append(shape);
  word.append(svg, label);
  return word;
}

// ---- Sliders built from the filter's table ----

function clampInt(text, min, max, fallback) {
  const v = Number.parseInt(text, 10);
  return Number.isNaN(v) ? fallback : Math.min(max, Math.max(min, v));
}

// A range and its number field, kept equal; either one moving asks for an update.
function pairInputs(range, number, min, max) {
  range.addEventListener('input', () => { number.value = range.value; requestUpdate(); });
  number.addEventListener('change', () => {
    number.value = range.value = String(clampInt(number.value, min, max, Number(range.value)));
    requestUpdate();
  });
}

function buildSliders(info) {
  const box = $('sliders');
  for (const t of info.tracks) {
    const row = document.createElement('div');
    row.className = 'slider';
    const label = document.createElement('label');
    label.htmlFor = t.id;
    showText(label, t.label);
    const range = document.createElement('input');
    Object.assign(range, { type: 'range', id: t.id, min: t.min, max: t.max, value: t.default, step: 1 });
    const number = document.createElement('input');
    Object.assign(number, { type: 'number', id: t.id + '_value', min: t.min, max: t.max, value: t.default, step: 1 });
    number.setAttribute('aria-label', t.label);
    row.append(label, range, number);
    box.append(row);
    pairInputs(range, number, t.min, t.max);
  }
  const checks = document.createElement('div');
  checks.className = 'checks';
  for (const c of info.checks) {
    const label = document.createElement('label');
    const input = document.createElement('input');
    Object.assign(input, { type: 'checkbox', id: c.id, checked: c.default !== 0 });
    input.addEventListener('change', requestUpdate);
    const text = document.createElement('span');
    showText(text, ' ' + c.label);
    label.append(input, text);
    checks.append(label);
  }
  box.append(checks);
  state.tracks = info.tracks;
  state.checks = info.checks;
}

function setSlider(id, value) {
  const el = $(id);
  if (el.type === 'checkbox') {
    el.checked = Number(value) !== 0;
  } else {
    el.value = String(value);
    $(id + '_value').value = el.value;
  }
}

// ---- Updates ----

let inFlight = false;
let wanted = false;

function requestUpdate() {
  wanted = true;
  if (!inFlight) pump();
}

function loadImage(img, src) {
  return new Promise((resolve, reject) => {
    img.onload = () => resolve();
    img.onerror = () => reject(new Error('a picture did not load'));
    img.src = src;
  });
}

async function pump() {
  inFlight = true;
  while (wanted) {
    wanted = false;
    const params = currentParams();
    try {
      const res = await fetch(url('/update', params));
      const answer = await res.json();
      if (!res.ok) {
        showStatus(answer.error || ('error ' + res.status));
        continue;
      }
      const after = $('after');
      delete after.dataset.settings;
      const pic = (which) => url('/picture', { id: answer.id, which });
      await Promise.all([
        loadImage($('before'), pic('before')),
        loadImage(after, pic('after')),
        loadImage($('before_scope'), pic('before_scope')),
        loadImage($('after_scope'), pic('after_scope')),
      ]);
      after.dataset.frame = String(answer.frame);
      after.dataset.settings = answer.options;
      showCommand(answer.command, answer.options);
      showText($('plugin'), answer.plugin);
      showStatus('');
      placePictures();
    } catch (e) {
      showStatus('The preview did not answer: ' + e.message);
    }
  }
  inFlight = false;
}

// The command line, one unit for each option with its value, so that a line breaks only between
// options; its text stays the command as printed, ready to copy.
function showCommand(command, options) {
  const units = ['velmadra2'];
  for (const word of options.split(' ')) {
    if (word.startsWith('--') || units.length === 1) units.push(word);
    else units[units.length - 1] += ' ' + word;
  }
  const head = 'velmadra2 ' + options + ' ';
  units.push(command.startsWith(head) ? command.slice(head.length) : command);
  const code = $('command');
  code.replaceChildren();
  units.forEach((unit, i) => {
    if (i > 0) code.append(' ');
    const span = document.createElement('span');
    span.className = 'word';
    span.textContent = unit;
    code.append(span);
  });
}

// ---- Zoom and panning: both pictures show the same place ----

// Screen pixels per picture pixel: 1x fits the whole picture in its view; 2x and 4x are exact.
function scaleOf(img, zoom) {
  const view = img.parentElement;
  return zoom === 1 ? Math.min(view.clientWidth / img.naturalWidth, view.clientHeight / img.naturalHeight) : zoom;
}

function placePictures() {
  const shape = $('after');
  if (shape.naturalWidth) $('pictures').style.setProperty('--ratio', String(shape.naturalWidth / shape.naturalHeight));
  for (const id of ['before', 'after']) {
    const img = $(id);
    const view = img.parentElement;
    if (!img.naturalWidth) continue;
    const scale = scaleOf(img, state.zoom);
    const w = img.naturalWidth * scale;
    const h = img.naturalHeight * scale;
    state.panX = Math.min(0, Math.max(view.clientWidth - w, state.panX));
    state.panY = Math.min(0, Math.max(view.clientHeight - h, state.panY));
    const x = w <= view.clientWidth ? (view.clientWidth - w) / 2 : state.panX;
    const y = h <= view.clientHeight ? (view.clientHeight - h) / 2 : state.panY;
    if (id === 'after') state.shown = { x, y, scale };
    img.style.width = img.naturalWidth + 'px';
    img.style.height = img.naturalHeight + 'px';
    img.style.transform = `translate(${x}px, ${y}px) scale(${scale})`;
  }
}

function setZoom(zoom) {
  // The picture pixel in the middle of the view stays in the middle.
  const img = $('after');
  const view = img.parentElement;
  if (state.shown && img.naturalWidth) {
    const px = (view.clientWidth / 2 - state.shown.x) / state.shown.scale;
    const py = (view.clientHeight / 2 - state.shown.y) / state.shown.scale;
    const scale = scaleOf(img, zoom);
    state.panX = view.clientWidth / 2 - px * scale;
    state.panY = view.clientHeight / 2 - py * scale;
  }
  state.zoom = zoom;
  for (const b of document.querySelectorAll('.zoom')) b.setAttribute('aria-pressed', String(Number(b.dataset.zoom) === zoom));
  for (const hint of document.querySelectorAll('.hint')) hint.hidden = zoom === 1;
  placePictures();
}

function enablePanning(view) {
  let last = null;
  view.addEventListener('pointerdown', (e) => {
    last = { x: e.clientX, y: e.clientY };
    view.setPointerCapture(e.pointerId);
    view.classList.add('panning');
  });
  view.addEventListener('pointermove', (e) => {
    if (!last) return;
    state.panX += e.clientX - last.x;
    state.panY += e.clientY - last.y;
    last = { x: e.clientX, y: e.clientY };
    placePictures();
  });
  const stop = () => { last = null; view.classList.remove('panning'); };
  view.addEventListener('pointerup', stop);
  view.addEventListener('pointercancel', stop);
}

// ---- Suggest: the estimator of `velmadra2 tune` ----

async function suggest() {
  const status = $('suggest_status');
  const button = $('suggest');
  button.disabled = true;
  status.textContent = 'Estimating…';
  try {
    const res = await fetch(url('/tune', {}));
    const answer = await res.json();
    if (!res.ok) {
      status.textContent = answer.error || ('error ' + res.status);
    } else if (answer.status === 'correct') {
      for (const t of state.tracks) setSlider(t.id, answer[t.id]);
      for (const c of state.checks) setSlider(c.id, answer[c.id]);
      status.textContent = 'From ' + answer.frames + ' frames: ' + answer.reason + '.';
      requestUpdate();
    } else {
      status.textContent = answer.reason.charAt(0).toUpperCase() + answer.reason.slice(1) + '.';
    }
  } catch (e) {
    status.textContent = 'The estimator did not answer: ' + e.message;
  } finally {
    button.disabled = false;
  }
}

// ---- Copy buttons ----

async function copyText(id) {
  const text = $(id).textContent;
  try {
    await navigator.clipboard.writeText(text);
    showStatus('Copied.');
  } catch (e) {
    const range = document.createRange();
    range.selectNodeContents($(id));
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
    showStatus('Selected: press Ctrl+C to copy.');
  }
}

// ---- Start ----

async function start() {
  try {
    const res = await fetch(url('/info', {}));
    const info = await res.json();
    if (!res.ok) throw new Error(info.error || ('error ' + res.status));
    $('clip').textContent = `${info.file}: ${info.format}, ${info.frames} frame${info.frames === 1 ? '' : 's'}`;
    for (const el of [$('frame'), $('frame_value')]) el.max = String(info.frames);
    pairInputs($('frame'), $('frame_value'), 1, info.frames);
    state.drawn = info.drawn;
    buildSliders(info);
  } catch (e) {
    showStatus('The preview did not answer: ' + e.message);
    return;
  }
  $('gain').addEventListener('input', () => { $('gain_value').textContent = $('gain').value + '×'; requestUpdate(); });
  for (const b of document.querySelectorAll('.zoom')) b.addEventListener('click', () => setZoom(Number(b.dataset.zoom)));
  for (const b of document.querySelectorAll('.copy')) b.addEventListener('click', () => copyText(b.dataset.copy));
  $('suggest').addEventListener('click', suggest);
  enablePanning($('view_before'));
  enablePanning($('view_after'));
  window.addEventListener('resize', placePictures);
  requestUpdate();
}

start();
