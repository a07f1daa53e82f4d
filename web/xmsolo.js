// xmsolo for JavaScript: the engine as an ES module, in Node and in browsers. The WebAssembly module
// (xmsolo.wasm, beside this file) is compiled once and each player gets an instance of its own, so
// players are independent. The player page uses this module too.
//
//   import { open } from 'xmsolo';
//   const player = await open(bytes, { rate: 48000 });   // bytes: Uint8Array or ArrayBuffer of an XM file
//   const samples = player.render(4096);                 // Float32Array, interleaved stereo
import { EFFECTS_CLASSIC, EFFECTS_FULL, Engine, LOOP_FOREVER, instantiate, instantiateSync } from './engine.js';

export { EFFECTS_CLASSIC, EFFECTS_FULL, Engine, LOOP_FOREVER, instantiate, instantiateSync };

export const DEFAULT_RATE = 44100;
export const MIN_RATE = 8000;
export const MAX_RATE = 192000;
export const ERROR_INVALID_ARGUMENT = 1; // the C API's codes; the others come with their text
const ERROR_NO_MEMORY = 13;
const FRAME_VALUES = 2; // interleaved stereo
const EFFECT_NAMES = { classic: EFFECTS_CLASSIC, full: EFFECTS_FULL };
// Render settings by name: the C API's xmsolo_render_option keys.
export const OPTIONS = {
  stereoSeparation: 0, gainDb: 1, mono: 2, interpolation: 3, volumeRamping: 4, tempoFactor: 5, pitchFactor: 6,
};
// Values of the interpolation setting.
export const INTERPOLATION = { none: 0, linear: 1, cubic: 2, sinc: 3 };
const LEVEL_FIELDS = ['peakLeft', 'peakRight', 'rmsLeft', 'rmsRight']; // four floats, in this order

// A failed call: code is the C API's xmsolo_error, text its text (e.g. "truncated XM module").
export class XmsoloError extends Error {
  constructor(code, text) {
    super(text);
    this.name = 'XmsoloError';
    this.code = code;
    this.text = text;
  }
}

const isNode = typeof process !== 'undefined' && Boolean(process.versions?.node);

// The bytes of xmsolo.wasm: read from disk in Node, fetched in a browser.
export async function wasmBytes(url = new URL('./xmsolo.wasm', import.meta.url)) {
  const where = url instanceof URL ? url : new URL(url, import.meta.url);
  if (isNode && where.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return readFile(where);
  }
  const response = await fetch(where);
  if (!response.ok) throw new Error(`${where}: HTTP ${response.status}`);
  return response.arrayBuffer();
}

let defaultModule = null;

// Compiles the engine: from xmsolo.wasm beside this file, or from the given URL, bytes or module.
// Without an argument the result is kept, so later calls cost nothing.
export function load(source) {
  if (source instanceof WebAssembly.Module) return Promise.resolve(source);
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return WebAssembly.compile(source);
  if (source !== undefined) return wasmBytes(source).then((bytes) => WebAssembly.compile(bytes));
  defaultModule ??= wasmBytes().then((bytes) => WebAssembly.compile(bytes));
  return defaultModule;
}

const IMPORTS = { env: { emscripten_notify_memory_growth() {} } }; // as engine.js gives its instances

// A fresh instance of the engine (WebAssembly.instantiate of a compiled module gives the instance).
async function newEngine(options) {
  return new Engine(await WebAssembly.instantiate(await load(options.wasm), IMPORTS));
}

function optionKey(key) {
  const value = typeof key === 'string' ? OPTIONS[key] : key;
  if (!Number.isInteger(value)) throw new XmsoloError(ERROR_INVALID_ARGUMENT, `unknown render option ${key}`);
  return value;
}

function effectsValue(effects) {
  const value = typeof effects === 'string' ? EFFECT_NAMES[effects] : effects;
  if (value !== EFFECTS_CLASSIC && value !== EFFECTS_FULL) {
    throw new XmsoloError(ERROR_INVALID_ARGUMENT, `effects must be 'full' or 'classic', not ${effects}`);
  }
  return value;
}

// Opens a song from its bytes. options: rate (default 44100), effects ('full', the default, or
// 'classic'), loops (passes, or LOOP_FOREVER), wasm (what load takes). Throws XmsoloError when the
// song does not load.
export async function open(bytes, options = {}) {
  const engine = await newEngine(options);
  const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const rate = options.rate ?? DEFAULT_RATE;
  const failure = engine.open(data, rate);
  if (failure !== null) {
    const code = engine.view().getInt32(engine.scratch, true);
    throw new XmsoloError(code, failure);
  }
  const player = new Player(engine);
  if (options.effects !== undefined) player.effects = options.effects;
  if (options.loops !== undefined) player.loops = options.loops;
  return player;
}

// One loaded song and its playback state, with a WebAssembly instance of its own.
export class Player {
  constructor(engine) {
    this.engine = engine;
    this.loopsSet = 1;
    this.s16 = 0;
    this.s16Frames = 0;
  }

  api() {
    if (this.engine === null) throw new XmsoloError(ERROR_INVALID_ARGUMENT, 'the player is closed');
    return this.engine.api;
  }

  check(code) {
    if (code !== 0) throw new XmsoloError(code, this.engine.errorText(code));
  }

  get closed() {
    return this.engine === null;
  }

  // Releases the song; the instance goes with the player. Closing twice is allowed.
  close() {
    if (this.engine !== null) this.engine.close();
    this.engine = null;
  }

  // Up to frames stereo frames as floats (1.0 = 16-bit full scale), interleaved, left first: a new
  // array, shorter once the song ends, then empty.
  render(frames) {
    this.api();
    return this.engine.render(frames).slice();
  }

  // As render, as signed 16-bit samples: byte for byte what the C library and xmrender give.
  renderInt16(frames) {
    const api = this.api();
    if (frames > this.s16Frames) {
      if (this.s16 !== 0) api.free(this.s16);
      this.s16 = api.malloc(frames * FRAME_VALUES * Int16Array.BYTES_PER_ELEMENT);
      this.s16Frames = this.s16 === 0 ? 0 : frames;
      if (this.s16 === 0) throw new XmsoloError(ERROR_NO_MEMORY, this.engine.errorText(ERROR_NO_MEMORY));
    }
    const got = api.xmsolo_render_s16(this.engine.player, this.s16, frames);
    return new Int16Array(api.memory.buffer, this.s16, got * FRAME_VALUES).slice();
  }

  get loops() {
    return this.loopsSet;
  }

  set loops(passes) {
    this.check(this.api().xmsolo_set_loops(this.engine.player, passes));
    this.loopsSet = passes;
  }

  get loopCount() {
    this.api();
    return this.engine.loopCount();
  }

  get ended() {
    this.api();
    return this.engine.ended();
  }

  get effects() {
    return this.api().xmsolo_get_effects(this.engine.player) === EFFECTS_CLASSIC ? 'classic' : 'full';
  }

  // Chooses the rules the song plays by ('full' or 'classic'); the song starts again.
  set effects(effects) {
    this.check(this.api().xmsolo_set_effects(this.engine.player, effectsValue(effects)));
  }

  get position() {
    this.api();
    return this.engine.position();
  }

  // Moves to the start of order (or to row of order): what follows is what playing from the start
  // gives there.
  seek(order, row) {
    const api = this.api();
    this.check(row === undefined ? api.xmsolo_seek_order(this.engine.player, order)
      : api.xmsolo_seek_order_row(this.engine.player, order, row));
  }

  // Moves to a time of the first pass, in seconds.
  seekSeconds(seconds) {
    this.check(this.api().xmsolo_seek_seconds(this.engine.player, seconds));
  }

  get info() {
    this.api();
    return this.engine.songInfo();
  }

  get instrumentNames() {
    const api = this.api();
    const names = [];
    for (let i = 0; i < this.info.instruments; ++i) {
      names.push(this.engine.text(api.xmsolo_instrument_name(this.engine.player, i)));
    }
    return names;
  }

  get orders() {
    const api = this.api();
    const orders = [];
    for (let i = 0; i < this.info.songLength; ++i) orders.push(api.xmsolo_order_pattern(this.engine.player, i));
    return orders;
  }

  channel(channel) {
    this.api();
    if (!Number.isInteger(channel) || channel < 0 || channel >= this.info.channels) {
      throw new XmsoloError(ERROR_INVALID_ARGUMENT, this.engine.errorText(ERROR_INVALID_ARGUMENT));
    }
    return this.engine.channelState(channel);
  }

  get channels() {
    const states = [];
    for (let c = 0; c < this.info.channels; ++c) states.push(this.channel(c));
    return states;
  }

  // Per-channel level measuring (peak and RMS of what each channel adds, full scale 1.0), off at first.
  enableLevels(enabled = true) {
    this.check(this.api().xmsolo_enable_levels(this.engine.player, enabled ? 1 : 0));
  }

  channelLevels(channel) {
    const api = this.api();
    this.check(api.xmsolo_get_channel_levels(this.engine.player, channel, this.engine.scratch));
    const view = this.engine.view();
    const levels = {};
    LEVEL_FIELDS.forEach((name, i) => {
      levels[name] = view.getFloat32(this.engine.scratch + i * Float32Array.BYTES_PER_ELEMENT, true);
    });
    return levels;
  }

  // A render setting, by name (OPTIONS) or by the C API's key.
  setOption(key, value) {
    this.check(this.api().xmsolo_set_render_option(this.engine.player, optionKey(key), value));
  }

  getOption(key) {
    this.check(this.api().xmsolo_get_render_option(this.engine.player, optionKey(key), this.engine.scratch));
    return this.engine.view().getFloat64(this.engine.scratch, true);
  }

  mute(channel, muted = true) {
    this.check(this.api().xmsolo_set_channel_muted(this.engine.player, channel, muted ? 1 : 0));
  }
}

// The library's version, e.g. "1.0.0".
export async function version(options = {}) {
  return (await newEngine(options)).version();
}

// The song compiled into the engine (the player page's own), as a new Uint8Array.
export async function embeddedSong(options = {}) {
  return (await newEngine(options)).embeddedSong();
}
