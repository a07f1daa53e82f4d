// The page: picks a song (embedded, opened or dropped), checks that it loads and shows its facts with
// its own engine instance, and plays it through the audio worklet, which renders at the context's rate.
import { EFFECTS_CLASSIC, EFFECTS_FULL, Engine, instantiate, wasmBytes } from './xmsolo.js';

const INFO_RATE = 44100; // any valid rate: the page's own engine only reads facts, it never renders
const METER_FALL_PER_SECOND = 2.5; // meters drop smoothly between notes instead of blinking
const SEEK_STEP_SECONDS = 10;      // the left and right arrow keys
const MUTE_KEY_CHANNELS = 10;      // 1-9 and 0
const PATTERN_ROWS_AROUND = 4;     // rows shown before and after the one heard
const NOTE_NAMES = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];
const KEY_OFF = 97;
const EFFECT_NAMES = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ';
const CELL_WIDTHS = [13, 6, 3];    // "C-4 01 40 A0F", "C-4 01", "C-4"
const $ = (id) => document.getElementById(id);

const page = {
  wasm: null,     // the module's bytes, handed to the worklet
  engine: null,   // the page's own instance, for trying whether a song loads
  viewer: null,   // another instance holding the song shown, for its pattern cells
  song: null,     // { name, bytes, info }
  context: null,
  node: null,
  gain: null,
  playing: false,
  states: [],     // reports from the worklet not yet heard
  shown: null,
  levels: new Float32Array(0),
  meterFills: [],
  meters: [],
  muted: new Set(), // channels muted with the number keys
  scrubbing: false, // the time slider is being dragged: reports do not move it
  lastFrameTime: 0,
};

function showMessage(text) {
  const box = $('message');
  box.textContent = text;
  box.hidden = !text;
}

function formatTime(seconds) {
  const minutes = Math.floor(seconds / 60);
  const rest = seconds - minutes * 60;
  return `${minutes}:${rest.toFixed(1).padStart(4, '0')}`;
}

function buildMeters(channels) {
  const meters = $('meters');
  meters.replaceChildren();
  page.meterFills = [];
  page.meters = [];
  for (let c = 0; c < channels; ++c) {
    const meter = document.createElement('div');
    meter.className = 'meter';
    const bar = document.createElement('div');
    bar.className = 'bar';
    const fill = document.createElement('div');
    fill.className = 'fill';
    bar.append(fill);
    const label = document.createElement('span');
    label.className = 'label';
    label.textContent = String(c + 1);
    meter.append(bar, label);
    meters.append(meter);
    page.meterFills.push(fill);
    page.meters.push(meter);
  }
  page.levels = new Float32Array(channels);
}

function showSong(song) {
  const info = song.info;
  $('song-name').textContent = info.name || '(untitled)';
  $('song-file').textContent = song.name;
  $('channels').textContent = String(info.channels);
  $('orders').textContent = String(info.songLength);
  $('patterns').textContent = String(info.patterns);
  $('instruments').textContent = String(info.instruments);
  $('tempo').textContent = `speed ${info.speed}, ${info.bpm} BPM`;
  $('duration').textContent = formatTime(song.duration);
  $('total').textContent = formatTime(song.duration);
  const scrub = $('scrub');
  scrub.max = String(song.duration.toFixed(1));
  scrub.value = '0';
  scrub.disabled = false;
  showNames(song.instruments);
  $('order-count').textContent = String(info.songLength);
  const order = $('order');
  order.max = String(Math.max(0, info.songLength - 1));
  order.value = '0';
  order.disabled = false;
  $('play').disabled = false;
  document.title = `${info.name || song.name} · xmsolo`;
  buildMeters(info.channels);
  page.muted.clear();
  showPosition({ order: 0, row: 0, seconds: 0 });
}

// Each instrument's name with its samples' names below it (songs often carry their author's words there).
function showNames(instruments) {
  const list = $('names');
  list.replaceChildren();
  let named = 0;
  let samples = 0;
  instruments.forEach(({ name, samples: sampleNames }) => {
    const item = document.createElement('li');
    item.textContent = name;
    if (name.trim()) named += 1;
    samples += sampleNames.length;
    sampleNames.filter((sample) => sample.trim()).forEach((sample) => {
      const line = document.createElement('div');
      line.className = 'sample';
      line.textContent = sample;
      item.append(line);
    });
    list.append(item);
  });
  $('names-count').textContent = `(${instruments.length} instruments, ${named} named; ${samples} samples)`;
}

function hex2(value) {
  return value.toString(16).toUpperCase().padStart(2, '0');
}

function cellText(cell, width) {
  let text = '...';
  if (cell.note === KEY_OFF) {
    text = '===';
  } else if (cell.note > 0) {
    text = NOTE_NAMES[(cell.note - 1) % 12] + String(Math.floor((cell.note - 1) / 12));
  }
  if (width >= CELL_WIDTHS[1]) text += ` ${cell.instrument ? hex2(cell.instrument) : '..'}`;
  if (width >= CELL_WIDTHS[0]) {
    text += ` ${cell.volume ? hex2(cell.volume) : '..'}`;
    text += cell.effect === 0 && cell.parameter === 0 ? ' ...'
      : ` ${EFFECT_NAMES[cell.effect] ?? '?'}${hex2(cell.parameter)}`;
  }
  return text;
}

// Characters that fit across the pattern view.
function patternColumns() {
  const view = $('pattern');
  const probe = document.createElement('span');
  probe.textContent = '0000000000';
  view.append(probe);
  const charWidth = probe.getBoundingClientRect().width / 10;
  probe.remove();
  return charWidth > 0 ? Math.floor(view.clientWidth / charWidth) : 80;
}

// The rows around the one heard, one column per channel: whole cells when every channel fits, then
// note and instrument, then the note alone, then as many channels as fit.
function showPattern(state) {
  if (!page.song || !page.viewer) return;
  const key = `${state.order}/${state.row}/${page.song.name}`;
  if (key === page.patternKey) return;
  page.patternKey = key;
  const pattern = page.viewer.orderPattern(state.order);
  const rows = pattern < 0 ? 0 : page.viewer.patternRows(pattern);
  const channels = page.song.info.channels;
  const room = patternColumns() - 4;
  const width = CELL_WIDTHS.find((w) => channels * (w + 1) <= room) ?? CELL_WIDTHS[2];
  const shown = Math.max(0, Math.min(channels, Math.floor(room / (width + 1))));
  const view = $('pattern');
  view.replaceChildren();
  for (let r = state.row - PATTERN_ROWS_AROUND; r <= state.row + PATTERN_ROWS_AROUND; ++r) {
    let line = '';
    if (r >= 0 && r < rows) {
      line = String(r).padStart(3, '0') + ' ';
      for (let c = 0; c < shown; ++c) {
        const cell = page.viewer.patternCell(pattern, r, c);
        line += '|' + (cell ? cellText(cell, width) : ' '.repeat(width));
      }
    }
    const row = document.createElement('span');
    row.textContent = line;
    if (r === state.row) row.className = 'now';
    view.append(row, '\n');
  }
  $('pattern-view').hidden = false;
}

function showPosition(state) {
  $('order-now').textContent = String(state.order);
  $('row-now').textContent = String(state.row);
  $('time').textContent = formatTime(state.seconds);
  if (document.activeElement !== $('order')) $('order').value = String(state.order);
  if (!page.scrubbing) $('scrub').value = String(state.seconds.toFixed(1));
  showPattern(state);
}

function showPlaying(playing) {
  page.playing = playing;
  $('play').textContent = playing ? 'Pause' : 'Play';
  $('state').textContent = playing ? 'playing' : 'stopped';
}

// A song is taken only once the page's engine has loaded it; otherwise the current one stays.
function takeSong(name, bytes, effects = EFFECTS_FULL) {
  const error = page.engine.open(bytes, INFO_RATE);
  if (error !== null) {
    showMessage(`“${name}” could not be loaded: ${error}.`);
    return false;
  }
  showMessage('');
  page.engine.setEffects(effects);  // the song's facts (its duration) as it will play
  page.song = {
    name, bytes, effects, info: page.engine.songInfo(), duration: page.engine.durationSeconds(),
    instruments: page.engine.instrumentNames(),
  };
  for (let i = 0; i < page.song.instruments.length; ++i) {
    page.song.instruments[i] = { name: page.song.instruments[i], samples: page.engine.sampleNames(i) };
  }
  page.engine.close();
  page.viewer.open(bytes, INFO_RATE);
  page.viewer.setEffects(effects);
  page.patternKey = '';
  showSong(page.song);
  if (page.node) sendSong(0);
  return true;
}

function songMessage(order, seconds = 0) {
  return {
    bytes: page.song.bytes.slice().buffer, effects: page.song.effects, order, seconds, loop: $('loop').checked,
    muted: [...page.muted],
  };
}

function sendSong(order) {
  page.states = [];
  page.node.port.postMessage({ type: 'load', ...songMessage(order) });
  page.node.port.postMessage({ type: 'play', playing: page.playing });
}

async function openFile(file) {
  try {
    takeSong(file.name, new Uint8Array(await file.arrayBuffer()));
  } catch (error) {
    showMessage(`“${file.name}” could not be read: ${error.message}.`);
  }
}

// The audio graph is made on the first press of Play: browsers start audio only after a gesture.
async function startAudio() {
  const context = new AudioContext();
  await context.audioWorklet.addModule('worklet.js');
  const node = new AudioWorkletNode(context, 'xmsolo', {
    numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
    processorOptions: {
      wasm: page.wasm, song: songMessage(Number($('order').value), Number($('scrub').value)), playing: false,
    },
  });
  const gain = new GainNode(context, { gain: volume() });
  node.connect(gain).connect(context.destination);
  node.port.onmessage = (event) => workletMessage(event.data);
  node.onprocessorerror = () => showMessage('The audio engine stopped with an error.');
  Object.assign(page, { context, node, gain });
}

function workletMessage(message) {
  if (message.type === 'state') {
    page.states.push(message);
  } else if (message.type === 'ended') {
    showPlaying(false);
    $('state').textContent = 'ended';
  } else if (message.type === 'loaded') {
    $('rate').textContent = `${message.rate} Hz`;
    if (message.error) showMessage(`The song could not be loaded for playback: ${message.error}.`);
  }
}

function volume() {
  const fraction = Number($('volume').value) / 100;
  return fraction * fraction; // closer to how loudness is heard than a straight line
}

async function togglePlay() {
  if (!page.song) return;
  try {
    if (!page.context) await startAudio();
    const playing = !page.playing;
    showPlaying(playing);
    page.node.port.postMessage({ type: 'play', playing });
    if (playing) await page.context.resume();
  } catch (error) {
    showPlaying(false);
    showMessage(`Audio could not start: ${error.message}.`);
  }
}

// Shows the newest report whose frames have reached the speakers by now, and animates the meters.
function frame(time) {
  const elapsed = page.lastFrameTime ? (time - page.lastFrameTime) / 1000 : 0;
  page.lastFrameTime = time;
  if (page.context) {
    const latency = (page.context.outputLatency || 0) + (page.context.baseLatency || 0);
    const heardFrame = (page.context.currentTime - latency) * page.context.sampleRate;
    let due = null;
    while (page.states.length > 0 && (page.states[0].frame <= heardFrame || !page.states[0].playing)) {
      due = page.states.shift();
    }
    if (due) {
      page.shown = due;
      showPosition(due);
      due.levels.forEach((level, c) => {
        if (c < page.levels.length) page.levels[c] = Math.max(page.levels[c], level);
      });
    }
  }
  const fall = elapsed * METER_FALL_PER_SECOND;
  page.meterFills.forEach((fill, c) => {
    const target = page.shown && page.playing && c < page.shown.levels.length ? page.shown.levels[c] : 0;
    page.levels[c] = Math.max(target, page.levels[c] - fall);
    fill.style.transform = `scaleY(${page.levels[c].toFixed(3)})`;
  });
  requestAnimationFrame(frame);
}

function seekOrder(order) {
  if (!page.song) return;
  order = Math.min(Math.max(order, 0), page.song.info.songLength - 1);
  $('order').value = String(order);
  if (page.node) {
    page.states = [];
    page.node.port.postMessage({ type: 'seek', order });
  }
  showPosition({ order, row: 0, seconds: page.shown ? page.shown.seconds : 0 });
}

function seekSeconds(seconds) {
  if (!page.song) return;
  seconds = Math.min(Math.max(seconds, 0), page.song.duration);
  if (page.node) {
    page.states = [];
    page.node.port.postMessage({ type: 'seekSeconds', seconds });
  }
  $('scrub').value = String(seconds.toFixed(1));
  $('time').textContent = formatTime(seconds);
}

function toggleMute(channel) {
  if (!page.song || channel >= page.song.info.channels) return;
  const muted = !page.muted.has(channel);
  if (muted) page.muted.add(channel); else page.muted.delete(channel);
  page.meters[channel].classList.toggle('muted', muted);
  if (page.node) page.node.port.postMessage({ type: 'mute', channel, muted });
}

// The keys work anywhere on the page but in a text field; they take the place of what the focused control
// would do with them (a slider would move, a button would be pressed).
function keyDown(event) {
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  const shownSeconds = page.shown ? page.shown.seconds : Number($('scrub').value);
  const shownOrder = Number($('order-now').textContent);
  if (event.key === ' ') {
    togglePlay();
  } else if (event.key === 'ArrowLeft') {
    seekSeconds(shownSeconds - SEEK_STEP_SECONDS);
  } else if (event.key === 'ArrowRight') {
    seekSeconds(shownSeconds + SEEK_STEP_SECONDS);
  } else if (event.key === 'ArrowUp') {
    seekOrder(shownOrder + 1);
  } else if (event.key === 'ArrowDown') {
    seekOrder(shownOrder - 1);
  } else if (/^[0-9]$/.test(event.key)) {
    toggleMute(event.key === '0' ? MUTE_KEY_CHANNELS - 1 : Number(event.key) - 1);
  } else {
    return;
  }
  event.preventDefault();
}

function wireControls() {
  document.addEventListener('keydown', keyDown);
  $('scrub').addEventListener('input', () => {
    page.scrubbing = true;
    $('time').textContent = formatTime(Number($('scrub').value));
  });
  $('scrub').addEventListener('change', () => {
    page.scrubbing = false;
    seekSeconds(Number($('scrub').value));
  });
  $('play').addEventListener('click', togglePlay);
  $('order').addEventListener('change', () => seekOrder(Number($('order').value)));
  $('loop').addEventListener('change', () => {
    if (page.node) page.node.port.postMessage({ type: 'loop', loop: $('loop').checked });
  });
  $('volume').addEventListener('input', () => {
    if (page.gain) page.gain.gain.value = volume();
  });
  $('file').addEventListener('change', () => {
    const file = $('file').files[0];
    if (file) openFile(file);
  });
  $('embedded').addEventListener('click', () => takeSong('embedded song', page.engine.embeddedSong(), EFFECTS_CLASSIC));
  const zone = document.body;
  zone.addEventListener('dragover', (event) => {
    event.preventDefault();
    $('drop-zone').classList.add('dragging');
  });
  zone.addEventListener('dragleave', () => $('drop-zone').classList.remove('dragging'));
  zone.addEventListener('drop', (event) => {
    event.preventDefault();
    $('drop-zone').classList.remove('dragging');
    const file = event.dataTransfer.files[0];
    if (file) openFile(file);
  });
}

// Whether this browser runs WebAssembly SIMD128: a tiny module with one vector instruction validates.
function simdSupported() {
  const probe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0,
    65, 0, 253, 15, 253, 98, 11]);
  return typeof WebAssembly.validate === 'function' && WebAssembly.validate(probe);
}

async function main() {
  wireControls();
  try {
    page.wasm = null;
    // The SIMD128 build where the browser runs it (same bytes, faster); the plain one otherwise, or
    // when the SIMD build cannot be had.
    if (simdSupported()) {
      try {
        const bytes = await wasmBytes(new URL('./xmsolo-simd.wasm', import.meta.url));
        page.engine = new Engine(await instantiate(bytes));
        page.wasm = bytes;
      } catch (error) {
        page.wasm = null;
      }
    }
    if (page.wasm === null) {
      page.wasm = await wasmBytes();
      page.engine = new Engine(await instantiate(page.wasm));
    }
    page.viewer = new Engine(await instantiate(page.wasm));
  } catch (error) {
    $('song-name').textContent = 'The engine could not be loaded';
    showMessage(`The engine could not be loaded: ${error.message}.`);
    return;
  }
  $('version').textContent = page.engine.version();
  $('kernels').textContent = page.engine.mixKernels() === 'simd128' ? 'WebAssembly SIMD' : 'plain WebAssembly';
  takeSong('embedded song', page.engine.embeddedSong(), EFFECTS_CLASSIC);
  requestAnimationFrame(frame);
}

main();
