// The engine's C API for JavaScript: one WebAssembly instance, one player at a time. Used by the audio
// worklet (which renders) and by the page (which reads a song's facts and checks that it loads).

export const LOOP_FOREVER = -1;
// The effect sets, from the C API: the embedded song is the classic player's, any other song plays in full.
export const EFFECTS_CLASSIC = 0;
export const EFFECTS_FULL = 1;
const XMSOLO_ERROR_NO_MEMORY = 13; // from the C API's error codes

// Field offsets of the C records, in the order web_exports.cpp lays them out.
const LAYOUT_FIELDS = [
  'positionSize', 'positionOrder', 'positionPattern', 'positionRow', 'positionTick', 'positionSpeed',
  'positionBpm', 'positionFrame', 'positionSeconds',
  'infoSize', 'infoName', 'infoChannels', 'infoSongLength', 'infoRestart', 'infoPatterns', 'infoInstruments',
  'infoSpeed', 'infoBpm', 'infoLinear', 'infoRate',
  'channelSize', 'channelNote', 'channelInstrument', 'channelVolume', 'channelPan', 'channelVoiceVolume',
  'channelActive', 'channelMuted', 'channelLastTrigger', 'channelTriggers',
];
const INT32_BYTES = 4;
const FRAME_VALUES = 2; // interleaved stereo

// The module needs only to hear that its memory grew; views are made afresh on every access anyway.
const IMPORTS = { env: { emscripten_notify_memory_growth() {} } };

// Synchronous, for the audio worklet (which has no event loop to wait on while it starts).
export function instantiateSync(bytes) {
  return new WebAssembly.Instance(new WebAssembly.Module(bytes), IMPORTS);
}

export async function instantiate(bytes) {
  const { instance } = await WebAssembly.instantiate(bytes, IMPORTS);
  return instance;
}

export class Engine {
  constructor(instance) {
    this.api = instance.exports;
    this.api._initialize();
    const layoutAddress = this.api.xmweb_layout();
    this.layout = {};
    LAYOUT_FIELDS.forEach((name, i) => {
      this.layout[name] = this.view().getInt32(layoutAddress + i * INT32_BYTES, true);
    });
    const scratchBytes = Math.max(this.layout.positionSize, this.layout.infoSize, this.layout.channelSize);
    this.scratch = this.api.malloc(scratchBytes);
    this.player = 0;
    this.buffer = 0;
    this.bufferFrames = 0;
  }

  // Views are taken per call: growing the memory replaces its buffer.
  view() {
    return new DataView(this.api.memory.buffer);
  }

  text(address) {
    const bytes = new Uint8Array(this.api.memory.buffer, address);
    const end = bytes.indexOf(0);
    let text = '';
    for (let i = 0; i < end; ++i) text += String.fromCharCode(bytes[i]);
    return text;
  }

  version() {
    return this.text(this.api.xmsolo_version_string());
  }

  // The mixing loops this build runs: "simd128" for the SIMD128 build, "baseline" for plain WebAssembly.
  mixKernels() {
    return this.text(this.api.xmsolo_mix_kernels());
  }

  errorText(code) {
    return this.text(this.api.xmsolo_error_text(code));
  }

  embeddedSong() {
    const address = this.api.xmweb_embedded_song();
    return new Uint8Array(this.api.memory.buffer, address, this.api.xmweb_embedded_song_size()).slice();
  }

  // Opens bytes (a Uint8Array) at rate, replacing the current song. Returns null, or the library's
  // reason when the song does not load (the current song is closed either way).
  open(bytes, rate) {
    this.close();
    const data = this.api.malloc(Math.max(bytes.length, 1));
    if (data === 0) return this.errorText(XMSOLO_ERROR_NO_MEMORY);
    new Uint8Array(this.api.memory.buffer, data, bytes.length).set(bytes);
    this.player = this.api.xmsolo_open_memory(data, bytes.length, rate, this.scratch);
    const error = this.view().getInt32(this.scratch, true);
    this.api.free(data);
    return this.player === 0 ? this.errorText(error) : null;
  }

  close() {
    if (this.player !== 0) this.api.xmsolo_close(this.player);
    this.player = 0;
  }

  // Renders up to frames stereo frames; returns a Float32Array of the interleaved samples written
  // (shorter once the song ends), valid until the next call.
  render(frames) {
    if (frames > this.bufferFrames) {
      if (this.buffer !== 0) this.api.free(this.buffer);
      this.buffer = this.api.malloc(frames * FRAME_VALUES * Float32Array.BYTES_PER_ELEMENT);
      this.bufferFrames = this.buffer === 0 ? 0 : frames;
      if (this.buffer === 0) return new Float32Array(0);
    }
    const got = this.api.xmsolo_render_f32(this.player, this.buffer, frames);
    return new Float32Array(this.api.memory.buffer, this.buffer, got * FRAME_VALUES);
  }

  // Chooses the rules the song plays by; it starts again from its beginning.
  setEffects(effects) {
    this.api.xmsolo_set_effects(this.player, effects);
  }

  setLoops(passes) {
    this.api.xmsolo_set_loops(this.player, passes);
  }

  seekOrder(order) {
    return this.api.xmsolo_seek_order(this.player, order) === 0;
  }

  // Moves to a time of the first pass (seconds), exactly as rendering from the start reaches it.
  seekSeconds(seconds) {
    return this.api.xmsolo_seek_seconds(this.player, seconds) === 0;
  }

  // One pass of the song in seconds.
  durationSeconds() {
    return this.api.xmweb_duration_seconds(this.player);
  }

  setMuted(channel, muted) {
    this.api.xmsolo_set_channel_muted(this.player, channel, muted ? 1 : 0);
  }

  // The names of the instruments, in order.
  instrumentNames() {
    const names = [];
    const count = this.songInfo().instruments;
    for (let i = 0; i < count; ++i) {
      const address = this.api.xmsolo_instrument_name(this.player, i);
      names.push(address === 0 ? '' : this.text(address));
    }
    return names;
  }

  // The cell of channel at row of pattern: { note, instrument, volume, effect, parameter } as the file
  // stores them (the record's fields are single bytes in this order), or null when out of range.
  patternCell(pattern, row, channel) {
    if (this.api.xmsolo_get_pattern_cell(this.player, pattern, row, channel, this.scratch) !== 0) return null;
    const bytes = new Uint8Array(this.api.memory.buffer, this.scratch, 5);
    return { note: bytes[0], instrument: bytes[1], volume: bytes[2], effect: bytes[3], parameter: bytes[4] };
  }

  patternRows(pattern) {
    return this.api.xmsolo_pattern_rows(this.player, pattern);
  }

  orderPattern(order) {
    return this.api.xmsolo_order_pattern(this.player, order);
  }

  // The names of an instrument's samples, in order.
  sampleNames(instrument) {
    const names = [];
    const count = this.api.xmsolo_sample_count(this.player, instrument);
    for (let i = 0; i < count; ++i) {
      const address = this.api.xmsolo_sample_name(this.player, instrument, i);
      names.push(address === 0 ? '' : this.text(address));
    }
    return names;
  }

  ended() {
    return this.api.xmsolo_ended(this.player) !== 0;
  }

  loopCount() {
    return this.api.xmsolo_loop_count(this.player);
  }

  position() {
    const L = this.layout;
    this.api.xmsolo_get_position(this.player, this.scratch);
    const v = this.view();
    const at = this.scratch;
    return {
      order: v.getInt32(at + L.positionOrder, true),
      pattern: v.getInt32(at + L.positionPattern, true),
      row: v.getInt32(at + L.positionRow, true),
      tick: v.getInt32(at + L.positionTick, true),
      speed: v.getInt32(at + L.positionSpeed, true),
      bpm: v.getInt32(at + L.positionBpm, true),
      frame: Number(v.getBigInt64(at + L.positionFrame, true)),
      seconds: v.getFloat64(at + L.positionSeconds, true),
    };
  }

  songInfo() {
    const L = this.layout;
    this.api.xmsolo_get_song_info(this.player, this.scratch);
    const v = this.view();
    const at = this.scratch;
    return {
      name: this.text(v.getUint32(at + L.infoName, true)),
      channels: v.getInt32(at + L.infoChannels, true),
      songLength: v.getInt32(at + L.infoSongLength, true),
      restartPosition: v.getInt32(at + L.infoRestart, true),
      patterns: v.getInt32(at + L.infoPatterns, true),
      instruments: v.getInt32(at + L.infoInstruments, true),
      speed: v.getInt32(at + L.infoSpeed, true),
      bpm: v.getInt32(at + L.infoBpm, true),
      linearFrequencies: v.getInt32(at + L.infoLinear, true) !== 0,
      rate: v.getInt32(at + L.infoRate, true),
    };
  }

  channelState(channel) {
    const L = this.layout;
    this.api.xmsolo_get_channel_state(this.player, channel, this.scratch);
    const v = this.view();
    const at = this.scratch;
    return {
      note: v.getInt32(at + L.channelNote, true),
      instrument: v.getInt32(at + L.channelInstrument, true),
      volume: v.getInt32(at + L.channelVolume, true),
      pan: v.getInt32(at + L.channelPan, true),
      voiceVolume: v.getInt32(at + L.channelVoiceVolume, true),
      active: v.getInt32(at + L.channelActive, true) !== 0,
      muted: v.getInt32(at + L.channelMuted, true) !== 0,
      lastTriggerFrame: Number(v.getBigInt64(at + L.channelLastTrigger, true)),
      triggers: v.getUint32(at + L.channelTriggers, true),
    };
  }
}
