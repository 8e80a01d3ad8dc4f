// The studio's page: shows the keyboard (the editor's key table, the keyboard's own picture), edits the
// work (strings and pictograms per level), and asks the server to save, import and send. Everything the
// suite computes (files, images, key bytes, transfers) is done by the server with the suite's code.
'use strict';

// The token comes in the address's fragment, which never reaches a server; the page keeps it in a
// cookie for the requests it cannot add a header to (the events stream, the picture).
const token = (() => {
  const m = /token=([0-9a-f]+)/.exec(location.hash);
  if (m) {
    document.cookie = 'token=' + m[1] + '; path=/; SameSite=Strict';
    history.replaceState(null, '', location.pathname);
    return m[1];
  }
  const c = /(?:^|; )token=([0-9a-f]+)/.exec(document.cookie);
  return c ? c[1] : '';
})();

const $ = (id) => document.getElementById(id);
const api = async (path, options = {}) => {
  options.headers = Object.assign({ Authorization: 'Bearer ' + token }, options.headers || {});
  const r = await fetch(path, options);
  const type = r.headers.get('Content-Type') || '';
  const body = type.startsWith('application/json') ? await r.json() : await r.text();
  if (!r.ok) {
    const e = new Error((body && body.error) || ('HTTP ' + r.status));
    e.body = body;
    throw e;
  }
  return body;
};
const say = (text, error = false) => {
  $('message').textContent = text;
  $('message').className = error ? 'error' : '';
};

// ---- the work: what the user has edited, with undo and redo for the whole session ---------------

// strings, pictograms: "level:key" -> text / {lcd_type, bytes}; charset: code -> {plane, kind, bytes}
let work = { strings: {}, pictograms: {}, charset: {} };
const undo = [], redo = [];
const snapshot = () => JSON.stringify(work);
function change(fn) {
  undo.push(snapshot());
  redo.length = 0;
  fn();
  refresh();
}
function undoStep(from, to) {
  if (!from.length) return;
  to.push(snapshot());
  work = JSON.parse(from.pop());
  refresh();
}

// ---- the keyboard ---------------------------------------------------------------------------------

let keys = [];           // the editor's key table
let byNumber = {};
let level = 0, current = null;
let mode = 'key';        // what the pixel grid edits: a key's pictogram, or a character ('char')
let currentChar = null;
const CELL_W = 12, CELL_H = 18;  // the editor's picture is text cells; the page draws them this large

function bytesToPixels(type, bytes) {
  const w = type === 2 ? 20 : 8, h = type === 2 ? 8 : 12;
  const px = [];
  for (let y = 0; y < h; y++) {
    px.push([]);
    for (let x = 0; x < w; x++) {
      px[y].push(type === 2 ? (bytes[x] & (0x80 >> y)) !== 0 : (bytes[y] & (0x80 >> x)) !== 0);
    }
  }
  return px;
}
function pixelsToBytes(type, px) {
  const n = type === 2 ? 20 : 12, out = new Array(n).fill(0);
  px.forEach((row, y) => row.forEach((on, x) => {
    if (!on) return;
    if (type === 2) out[x] |= 0x80 >> y; else out[y] |= 0x80 >> x;
  }));
  return out;
}
function drawPixels(canvas, px, scale) {
  canvas.width = px[0].length * scale;
  canvas.height = px.length * scale;
  const g = canvas.getContext('2d');
  g.fillStyle = '#9fb59a';
  g.fillRect(0, 0, canvas.width, canvas.height);
  g.fillStyle = '#112';
  px.forEach((row, y) => row.forEach((on, x) => { if (on) g.fillRect(x * scale, y * scale, scale, scale); }));
}

function buildKeys() {
  const box = $('keys');
  box.textContent = '';
  let right = 0, bottom = 0;
  // The editor's picture has the screen's top rows above the keys: the page starts at the first key.
  const top = Math.min(...keys.map((k) => k.y1)) - 1;
  // In reading order, row by row, so Tab goes over the keys as they lie (the function keys first).
  const order = [...keys].sort((a, b) => a.y1 - b.y1 || a.x1 - b.x1);
  for (const k of order) {
    const d = document.createElement('div');
    d.className = 'key';
    d.dataset.key = k.key;
    d.title = k.name + ' (' + k.key + ')';
    // The editor's frames share their border cells with their neighbours': the page's box runs from
    // the middle of one border cell to the middle of the other, so neighbours meet and never cover
    // each other's name.
    d.style.left = (k.x1 - 0.5) * CELL_W + 'px';
    d.style.top = (k.y1 - top - 0.5) * CELL_H + 'px';
    d.style.width = (k.x2 - k.x1) * CELL_W + 'px';
    d.style.height = (k.y2 - k.y1) * CELL_H + 'px';
    right = Math.max(right, k.x2 * CELL_W);
    bottom = Math.max(bottom, (k.y2 - top) * CELL_H);
    const label = document.createElement('span');
    label.textContent = k.name;
    d.appendChild(label);
    if (k.lcd_type) d.appendChild(document.createElement('canvas'));
    // A key is a button for the keyboard too: Tab reaches it, Enter or Space opens it for editing.
    d.tabIndex = 0;
    d.setAttribute('role', 'button');
    d.setAttribute('aria-label', 'key ' + k.name + ' (' + k.key + ')');
    d.addEventListener('click', () => select(k.key));
    d.addEventListener('keydown', (ev) => {
      if (ev.key !== 'Enter' && ev.key !== ' ') return;
      ev.preventDefault();
      select(k.key);
      $('text').focus();
    });
    box.appendChild(d);
  }
  box.style.width = right + 'px';
  box.style.height = bottom + 'px';
}

function refreshKeys() {
  for (const d of document.querySelectorAll('.key')) {
    const k = byNumber[d.dataset.key], slot = level + ':' + k.key;
    d.classList.toggle('stored', slot in work.strings || slot in work.pictograms);
    d.classList.toggle('current', current === k.key);
    const c = d.querySelector('canvas');
    if (c) {
      const p = work.pictograms[slot];
      const type = k.lcd_type;
      drawPixels(c, p ? bytesToPixels(p.lcd_type, p.bytes) : bytesToPixels(type, []), 2);
    }
  }
}

function liveLevel() { return level === 'charset' ? 0 : level; }
function refreshLive() {
  $('live').src = '/api/render.svg?levels=' + liveLevel() + '&layout=' + $('layout').value + '&t=' + Date.now();
}

// ---- the key editor -------------------------------------------------------------------------------

function keyName(code) {
  const k = byNumber[code & 0x7f];
  const name = k ? k.name : String(code & 0x7f);
  return code >= 128 ? name + '↑' : name;
}
function showChips(text) {
  const box = $('chips');
  box.textContent = '';
  for (const part of text.split(/(\^\d{3})/)) {
    if (!part) continue;
    const m = /^\^(\d{3})$/.exec(part);
    if (m) {
      const chip = document.createElement('span');
      chip.className = 'chip';
      chip.textContent = keyName(Number(m[1]));
      chip.title = part;
      box.appendChild(chip);
    } else {
      box.appendChild(document.createTextNode(part));
    }
  }
}
let translateSerial = 0;
async function countBytes(text) {
  const serial = ++translateSerial;
  try {
    const r = await api('/api/translate', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                                             body: JSON.stringify({ text, layout: $('layout').value }) });
    if (serial !== translateSerial) return;
    $('bytes').textContent = r.key_bytes;
    $('fill').value = Math.min(r.key_bytes, 126);
    $('bytes').style.color = r.key_bytes > r.limit ? '#c00' : '';
    $('too-long').hidden = r.key_bytes <= r.limit;
    $('types').textContent = r.types;
  } catch (e) { say(e.message, true); }
}

function currentPixels() {
  if (mode === 'char') {
    const c = work.charset[currentChar];
    return bytesToPixels(c && c.kind === 2 ? 2 : 1, c ? c.bytes : []);
  }
  const k = byNumber[current];
  const p = work.pictograms[level + ':' + current];
  return p ? bytesToPixels(p.lcd_type, p.bytes) : bytesToPixels(k.lcd_type || 1, []);
}
function setPixels(px) {
  if (mode === 'char') {
    const c = work.charset[currentChar] || { plane: Number($('font-plane').value) || 0, kind: 1 };
    work.charset[currentChar] = { plane: c.plane, kind: c.kind, bytes: pixelsToBytes(c.kind === 2 ? 2 : 1, px) };
    return;
  }
  const k = byNumber[current];
  const type = k.lcd_type || 1;
  work.pictograms[level + ':' + current] = { lcd_type: type, bytes: pixelsToBytes(type, px) };
}
function drawGrid() {
  if (mode === 'key' && current === null) return;
  if (mode === 'char' && currentChar === null) return;
  drawPixels($('grid'), currentPixels(), 20);
}

function select(key) {
  const previous = mode === 'key' ? current : null;
  mode = 'key';
  current = key;
  $('editor').hidden = false;
  const k = byNumber[key];
  $('what').textContent = 'Key';
  $('key-name').textContent = k.name;
  $('key-number').textContent = key;
  $('string').hidden = false;
  $('picto').hidden = !k.lcd_type;
  $('image-import').hidden = false;
  // An image converted for the key before is not taken for this one (its display may differ).
  if (key !== previous) $('take').disabled = true;
  refresh();
  $('editor').scrollIntoView({ block: 'nearest' });
}

// Escape or Close: the editor put away, the focus back on the key or character it edited.
function closeEditor() {
  $('editor').hidden = true;
  const back = mode === 'char' ? document.querySelector('.char[data-code="' + currentChar + '"]')
                               : document.querySelector('.key[data-key="' + current + '"]');
  if (mode === 'char') currentChar = null; else current = null;
  refresh();
  if (back) back.focus();
}

function selectChar(code) {
  mode = 'char';
  currentChar = code;
  $('editor').hidden = false;
  $('what').textContent = 'Character';
  $('key-name').textContent = code >= 32 && code < 127 ? String.fromCharCode(code) : '';
  $('key-number').textContent = code;
  $('string').hidden = true;
  $('picto').hidden = false;
  // A character is drawn here or comes from a BDF font; an image is for a key's display.
  $('image-import').hidden = true;
  refresh();
  $('editor').scrollIntoView({ block: 'nearest' });
}

let planeShown = 0;  // the character-set tab's half: codes 0..127 or 128..255
function plane() { return planeShown; }
function refreshCharacters() {
  const box = $('characters');
  box.textContent = '';
  for (let i = 0; i < 128; i++) {
    const code = plane() * 128 + i, c = work.charset[code];
    const d = document.createElement('div');
    d.className = 'char' + (mode === 'char' && currentChar === code ? ' current' : '');
    d.dataset.code = code;
    d.title = 'code ' + code;
    const canvas = document.createElement('canvas');
    drawPixels(canvas, bytesToPixels(c && c.kind === 2 ? 2 : 1, c ? c.bytes : []), 2);
    d.appendChild(canvas);
    d.appendChild(document.createTextNode(String(code)));
    d.tabIndex = 0;
    d.setAttribute('role', 'button');
    d.addEventListener('click', () => selectChar(code));
    d.addEventListener('keydown', (ev) => {
      if (ev.key !== 'Enter' && ev.key !== ' ') return;
      ev.preventDefault();
      selectChar(code);
      $('clear').focus();
    });
    box.appendChild(d);
  }
}

function refresh() {
  refreshKeys();
  if (level === 'charset') refreshCharacters();
  for (const b of document.querySelectorAll('.base')) b.textContent = $('name').value;
  if (mode === 'char') {
    drawGrid();
  } else if (current !== null) {
    const text = work.strings[level + ':' + current] || '';
    if ($('text').value !== text) $('text').value = text;
    showChips(text);
    countBytes(text);
    drawGrid();
  }
}

// ---- wiring ---------------------------------------------------------------------------------------

function wire() {
  for (const b of document.querySelectorAll('.tab')) {
    b.addEventListener('click', () => {
      level = b.dataset.level === 'charset' ? 'charset' : Number(b.dataset.level);
      if (b.dataset.plane !== undefined) planeShown = Number(b.dataset.plane);
      for (const t of document.querySelectorAll('.tab')) t.classList.toggle('selected', t === b);
      $('charset-view').hidden = level !== 'charset';
      $('board-view').hidden = level === 'charset';
      $('live-view').hidden = level === 'charset';
      // The editor panel edits what the tab shows: a key on a level tab, a character on a character tab.
      if (level === 'charset' && mode === 'key') $('editor').hidden = true;
      if (level !== 'charset' && mode === 'char') { mode = 'key'; $('editor').hidden = current === null; if (current !== null) select(current); }
      refresh();
      refreshLive();
    });
  }
  $('text').addEventListener('input', () => {
    const text = $('text').value;
    change(() => { work.strings[level + ':' + current] = text; });
  });
  $('palette').addEventListener('change', () => {
    const code = $('palette').value;
    if (!code) return;
    const input = $('text');
    const at = input.selectionStart ?? input.value.length;
    const text = input.value.slice(0, at) + code + input.value.slice(at);
    change(() => { work.strings[level + ':' + current] = text; });
    $('palette').value = '';
  });
  let painting = null;
  const cellAt = (ev) => {
    const r = $('grid').getBoundingClientRect();
    return [Math.floor((ev.clientX - r.left) / 20), Math.floor((ev.clientY - r.top) / 20)];
  };
  $('grid').addEventListener('mousedown', (ev) => {
    const [x, y] = cellAt(ev);
    const px = currentPixels();
    if (!px[y] || px[y][x] === undefined) return;
    painting = !px[y][x];
    change(() => { px[y][x] = painting; setPixels(px); });
  });
  $('grid').addEventListener('mousemove', (ev) => {
    if (painting === null) return;
    const [x, y] = cellAt(ev);
    const px = currentPixels();
    if (!px[y] || px[y][x] === undefined || px[y][x] === painting) return;
    px[y][x] = painting;
    setPixels(px);
    refresh();
  });
  window.addEventListener('mouseup', () => { painting = null; });
  $('clear').addEventListener('click', () => change(() => setPixels(currentPixels().map((r) => r.map(() => false)))));
  $('invert').addEventListener('click', () => change(() => setPixels(currentPixels().map((r) => r.map((v) => !v)))));
  for (const b of document.querySelectorAll('[data-shift]')) {
    b.addEventListener('click', () => change(() => {
      const px = currentPixels(), h = px.length, w = px[0].length;
      const dx = { left: 1, right: -1 }[b.dataset.shift] || 0, dy = { up: 1, down: -1 }[b.dataset.shift] || 0;
      setPixels(px.map((row, y) => row.map((_, x) => (px[y + dy] && px[y + dy][x + dx]) || false)));
      void h; void w;
    }));
  }
  $('reconnect').addEventListener('click', () => {
    $('live-off').hidden = true;
    say('');
    if (!events) follow();
    refreshLive();
  });
  $('close').addEventListener('click', closeEditor);
  // Escape anywhere on the page (the focus may have left the editor: a button it disabled).
  window.addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape' && !$('editor').hidden) { ev.preventDefault(); closeEditor(); }
  });
  // Enter ends the string (it is kept as typed): the focus goes back to its key, Tab goes on to the next.
  $('text').addEventListener('keydown', (ev) => {
    if (ev.key !== 'Enter') return;
    ev.preventDefault();
    const key = document.querySelector('.key[data-key="' + current + '"]');
    if (key) key.focus();
  });
  $('undo').addEventListener('click', () => undoStep(undo, redo));
  $('redo').addEventListener('click', () => undoStep(redo, undo));
  window.addEventListener('keydown', (ev) => {
    if (!ev.ctrlKey || ev.target === $('text')) return;
    if (ev.key === 'z') { ev.preventDefault(); undoStep(undo, redo); }
    if (ev.key === 'y') { ev.preventDefault(); undoStep(redo, undo); }
  });

  // Images: through the server's import (deckpict's conversion), previewed, then taken.
  let preview = null, lastImage = null, imageSerial = 0;
  const importImage = async (file) => {
    if (current === null) return say('choose a key first', true);
    lastImage = file;
    const serial = ++imageSerial;  // only the latest conversion is shown
    const type = byNumber[current].lcd_type || 1;
    try {
      const q = '?lcd_type=' + type + '&dither=' + $('dither').value + '&fit=' + $('fit').value +
                '&threshold=' + encodeURIComponent($('threshold').value) + '&invert=' + ($('invert-image').checked ? '1' : '0');
      const converted = await api('/api/import-image' + q, { method: 'POST', body: file });
      if (serial !== imageSerial) return;
      preview = converted;
      drawPixels($('preview'), preview.rows.map((r) => [...r].map((c) => c === '1')), 5);
      $('take').disabled = false;
      say('image converted: take it or choose another');
    } catch (e) { say(e.message, true); }
  };
  $('image').addEventListener('change', () => { if ($('image').files[0]) importImage($('image').files[0]); });
  // The preview follows the conversion's settings while the image is not yet taken.
  for (const id of ['dither', 'fit', 'threshold', 'invert-image']) {
    $(id).addEventListener('change', () => { if (lastImage && !$('take').disabled) importImage(lastImage); });
  }
  const drop = $('drop');
  drop.addEventListener('dragover', (ev) => { ev.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (ev) => {
    ev.preventDefault();
    drop.classList.remove('over');
    if (ev.dataTransfer.files[0]) importImage(ev.dataTransfer.files[0]);
  });
  $('take').addEventListener('click', () => {
    if (!preview) return;
    const p = preview;
    change(() => { work.pictograms[level + ':' + current] = { lcd_type: p.lcd_type, bytes: p.bytes }; });
    $('take').disabled = true;
  });

  // Files.
  $('open').addEventListener('click', async () => {
    try {
      const doc = await api('/api/open?name=' + encodeURIComponent($('name').value));
      change(() => {
        work = { strings: {}, pictograms: {}, charset: work.charset };
        for (const s of doc.strings) work.strings[s.level + ':' + s.key] = s.text;
        for (const p of doc.pictograms) work.pictograms[p.level + ':' + p.key] = { lcd_type: p.lcd_type, bytes: p.bytes };
      });
      if (doc.board_type) $('board').value = String(doc.board_type);
      say('opened P' + doc.name);
    } catch (e) { say(e.message, true); }
  });
  const save = async (name) => {
    const body = { name, board_type: Number($('board').value), strings: [], pictograms: [] };
    for (const [slot, text] of Object.entries(work.strings)) {
      const [l, k] = slot.split(':').map(Number);
      body.strings.push({ level: l, key: k, text });
    }
    for (const [slot, p] of Object.entries(work.pictograms)) {
      const [l, k] = slot.split(':').map(Number);
      body.pictograms.push({ level: l, key: k, lcd_type: p.lcd_type, bytes: p.bytes });
    }
    try {
      const r = await api('/api/save', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
      say('saved ' + r.written.join(', '));
      return true;
    } catch (e) { say(e.message, true); return false; }
  };
  $('save').addEventListener('click', () => save($('name').value));
  $('save-as').addEventListener('click', () => {
    const name = prompt('Save as (1 to 7 letters, digits, _ or -):', $('name').value);
    if (name) { $('name').value = name; save(name); }
  });
  $('name').addEventListener('input', refresh);
  $('layout').addEventListener('change', async () => {
    try {
      keys = (await api('/api/keys?layout=' + $('layout').value)).keys;
      byNumber = Object.fromEntries(keys.map((k) => [k.key, k]));
      buildKeys();
      refresh();
      refreshLive();
    } catch (e) { say(e.message, true); }
  });
  const takeCharacters = (list) => change(() => {
    work.charset = {};
    for (const c of list) work.charset[c.code] = { plane: c.plane, kind: c.kind, bytes: c.bytes };
  });
  $('open-charset').addEventListener('click', async () => {
    try {
      takeCharacters((await api('/api/charset?name=' + encodeURIComponent($('name').value))).characters);
      say('opened P' + $('name').value + '.CHR');
    } catch (e) { say(e.message, true); }
  });
  $('font').addEventListener('change', async () => {
    const file = $('font').files[0];
    if (!file) return;
    try {
      const r = await api('/api/import-font?plane=' + encodeURIComponent($('font-plane').value), { method: 'POST', body: file });
      takeCharacters(r.characters);
      say(r.characters.length + ' characters of ' + file.name + ' (' + r.font_width + ' x ' + r.font_height + ')');
    } catch (e) { say(e.message, true); }
  });
  $('save-charset').addEventListener('click', async () => {
    const characters = Object.entries(work.charset).map(([code, c]) => ({ plane: c.plane, code: Number(code), kind: c.kind, bytes: c.bytes }));
    try {
      const r = await api('/api/save-charset', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                                                 body: JSON.stringify({ name: $('name').value, characters }) });
      say('saved ' + r.written.join(', '));
    } catch (e) { say(e.message, true); }
  });
  $('send-charset').addEventListener('click', () => send({ name: $('name').value, what: 'charset', plane: Number($('font-plane').value) }));
  $('read-back').addEventListener('click', async () => {
    try {
      const r = await api('/api/read-back', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                                              body: JSON.stringify({ layout: $('layout').value }) });
      change(() => {
        work.strings = {};
        for (const s of r.strings) work.strings[s.level + ':' + s.key] = s.text;
      });
      say(r.strings.length + ' strings read back');
    } catch (e) { say(e.message, true); }
  });
  $('send').addEventListener('click', () => send({ name: $('name').value, layout: $('layout').value }));
}

// A send, and what the program said: its output (a string too long, a file it could not read) is shown
// under the header, as it would be in the terminal.
async function send(request) {
  const show = (r) => {
    $('output').textContent = r.output.trim();
    $('run-summary').textContent = 'Output of ' + r.program + ' (exit code ' + r.exit_code + ')';
    $('run-output').hidden = false;
    $('run-output').open = r.exit_code !== 0 || /!/.test(r.output);
  };
  try {
    const r = await api('/api/send', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                                       body: JSON.stringify(request) });
    show(r);
    if ($('run-output').open) say(r.program + ': sent, with a warning (its output is below the header)', true);
    else say(r.program + ': sent');
  } catch (e) {
    if (e.body && e.body.program) {
      show(e.body);
      say(e.body.program + ' ended with exit code ' + e.body.exit_code + (e.body.error ? ': ' + e.body.error : '') + ' (its output is below the header)', true);
    } else {
      say(e.message, true);
    }
  }
}

async function start() {
  wire();
  try {
    // The page starts on the PC's layout (GLYPHDECK_PC_LAYOUT), as the programs and the picture do.
    const first = await api('/api/keys');
    if (first.pc_layout) $('layout').value = first.pc_layout;
    // And on the keyboard's board type, whose tags a save writes (files of another are refused on open).
    if (first.board_type) $('board').value = String(first.board_type);
    keys = (await api('/api/keys?layout=' + $('layout').value)).keys;
  } catch (e) { return say(e.message, true); }
  byNumber = Object.fromEntries(keys.map((k) => [k.key, k]));
  const palette = $('palette');
  palette.appendChild(new Option('—', ''));
  for (const k of keys) {
    const code = String(k.key).padStart(3, '0');
    palette.appendChild(new Option(k.name + ' down (^' + code + ')', '^' + code));
    palette.appendChild(new Option(k.name + ' up (^' + String(k.key + 128).padStart(3, '0') + ')', '^' + String(k.key + 128).padStart(3, '0')));
  }
  buildKeys();
  refresh();
  refreshLive();
  follow();
  // A tab out of sight gives its stream back (a browser has six connections to a server, the server a
  // few streams) and takes one again when it is shown.
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) { if (events) { events.close(); events = null; } } else if (!events) { follow(); refreshLive(); }
  });
}

// Live: every change of the keyboard's state file, and the progress of a send.
let events = null;
function follow() {
  events = new EventSource('/api/events');
  events.addEventListener('keyboard', () => { refreshLive(); document.body.dataset.updates = (Number(document.body.dataset.updates || 0) + 1); });
  events.addEventListener('progress', (ev) => {
    const p = JSON.parse(ev.data);
    $('progress').max = p.total;
    $('progress').value = p.done;
  });
  const mine = events;
  events.addEventListener('error', async () => {
    // A stream the server refused (not a lost connection, which the browser retries by itself): its
    // reason, asked for once more so the page can say it.
    if (mine.readyState !== EventSource.CLOSED || events !== mine) return;
    events = null;
    const abort = new AbortController();
    let reason;
    try {
      const r = await fetch('/api/events', { headers: { Authorization: 'Bearer ' + token }, signal: abort.signal });
      const body = r.ok ? null : await r.json().catch(() => null);
      reason = (body && body.error) || (r.ok ? 'the stream ended' : 'HTTP ' + r.status);
    } catch (e) { reason = e.message; }
    abort.abort();
    say('Live view off: ' + reason, true);
    $('live-off').hidden = false;
  });
}
start();
