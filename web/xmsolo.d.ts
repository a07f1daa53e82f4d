// Type declarations of the xmsolo ES module (xmsolo.js).

export const DEFAULT_RATE: 44100;
export const MIN_RATE: 8000;
export const MAX_RATE: 192000;
/** Loops: play on without end. */
export const LOOP_FOREVER: -1;
export const EFFECTS_CLASSIC: 0;
export const EFFECTS_FULL: 1;
export const ERROR_INVALID_ARGUMENT: 1;

export type Effects = 'full' | 'classic';
/** Render settings by name, with the C API's keys; every one at its default renders the exact bytes. */
export const OPTIONS: {
  stereoSeparation: 0; gainDb: 1; mono: 2; interpolation: 3; volumeRamping: 4; tempoFactor: 5; pitchFactor: 6;
};
export type OptionName = keyof typeof OPTIONS;
/** Values of the interpolation setting. */
export const INTERPOLATION: { none: 0; linear: 1; cubic: 2; sinc: 3 };

/** What one channel adds to the mix in the last block, at full scale 1.0. */
export interface ChannelLevels {
  peakLeft: number;
  peakRight: number;
  rmsLeft: number;
  rmsRight: number;
}
/** Where the engine's WebAssembly comes from: a URL of xmsolo.wasm, its bytes, or a compiled module. */
export type WasmSource = URL | string | ArrayBuffer | ArrayBufferView | WebAssembly.Module;

/** A failed call: code is the C API's xmsolo_error, text its text (e.g. "truncated XM module"). */
export class XmsoloError extends Error {
  readonly code: number;
  readonly text: string;
  constructor(code: number, text: string);
}

export interface OpenOptions {
  /** Output rate, 8000 to 192000 frames per second (default 44100). */
  rate?: number;
  /** The rules the song plays by: 'full' (the default) or 'classic'. */
  effects?: Effects;
  /** Passes to play (default 1), or LOOP_FOREVER. */
  loops?: number;
  /** Where the engine comes from (default: xmsolo.wasm beside the module). */
  wasm?: WasmSource;
}

/** Where the last frame rendered lies in the song. */
export interface Position {
  order: number;
  pattern: number;
  row: number;
  tick: number;
  speed: number;
  bpm: number;
  /** Frames from the song's start. */
  frame: number;
  seconds: number;
}

/** What the song is. */
export interface SongInfo {
  name: string;
  channels: number;
  songLength: number;
  restartPosition: number;
  patterns: number;
  instruments: number;
  speed: number;
  bpm: number;
  linearFrequencies: boolean;
  rate: number;
}

/** One channel, for visuals and sync (up to one 20 ms block ahead of the last frame rendered). */
export interface ChannelState {
  /** Last note, 0 = C-0 .. 95 = B-7, or -1 when none yet. */
  note: number;
  /** 1-based instrument number, or 0 when none yet. */
  instrument: number;
  /** Channel volume 0..64. */
  volume: number;
  /** Channel pan, 0 left .. 255 right. */
  pan: number;
  /** What is mixed: 0..127, envelopes, fade-out and global volume applied. */
  voiceVolume: number;
  active: boolean;
  muted: boolean;
  /** The frame the last note started at, or -1. */
  lastTriggerFrame: number;
  triggers: number;
}

/** One loaded song and its playback state, with an engine instance of its own. */
export class Player {
  private constructor();
  readonly closed: boolean;
  /** Releases the song; further calls throw. */
  close(): void;
  /** Up to frames stereo frames as floats (1.0 = 16-bit full scale), interleaved, left first; shorter once the song ends, then empty. */
  render(frames: number): Float32Array;
  /** As render, as signed 16-bit samples: byte for byte what the C library and xmrender give. */
  renderInt16(frames: number): Int16Array;
  /** Passes to play, or LOOP_FOREVER. */
  loops: number;
  /** How many times the song has restarted so far. */
  readonly loopCount: number;
  /** True once the song has ended under the loop setting. */
  readonly ended: boolean;
  /** Setting it starts the song again under the new rules. */
  effects: Effects;
  readonly position: Position;
  /** Moves to the start of order, or to row of order: what follows is what playing from the start gives there. */
  seek(order: number, row?: number): void;
  /** Moves to a time of the first pass: what follows is what playing from the start gives from that frame. */
  seekSeconds(seconds: number): void;
  readonly info: SongInfo;
  readonly instrumentNames: string[];
  /** The pattern each order plays. */
  readonly orders: number[];
  channel(channel: number): ChannelState;
  readonly channels: ChannelState[];
  /** Turns per-channel level measuring on (or off); off at first, and never changes what is rendered. */
  enableLevels(enabled?: boolean): void;
  /** The levels of channel (0-based) in the last block rendered. */
  channelLevels(channel: number): ChannelLevels;
  /** Sets a render setting: stereoSeparation 0..200, gainDb -96..36, mono 0/1, interpolation, volumeRamping 0/1, tempoFactor and pitchFactor 1/16..16. */
  setOption(key: OptionName | number, value: number): void;
  getOption(key: OptionName | number): number;
  /** Mutes (or with muted false unmutes) a channel, 0-based, from the next 20 ms block on. */
  mute(channel: number, muted?: boolean): void;
}

/** Compiles the engine (once, when called without a source). */
export function load(source?: WasmSource): Promise<WebAssembly.Module>;
/** Opens a song from the bytes of an XM file; throws XmsoloError when it does not load. */
export function open(bytes: Uint8Array | ArrayBuffer, options?: OpenOptions): Promise<Player>;
/** The library's version, e.g. "1.0.0". */
export function version(options?: { wasm?: WasmSource }): Promise<string>;
/** The song compiled into the engine. */
export function embeddedSong(options?: { wasm?: WasmSource }): Promise<Uint8Array>;
/** The bytes of xmsolo.wasm: read from disk in Node, fetched in a browser. */
export function wasmBytes(url?: URL | string): Promise<ArrayBuffer | Uint8Array>;

/** The lower level the page's audio worklet uses: one engine instance, one song at a time. */
export class Engine {
  constructor(instance: WebAssembly.Instance);
  version(): string;
  /** The mixing loops of this build: "simd128" (built with SIMD128) or "baseline" (plain WebAssembly). */
  mixKernels(): string;
  errorText(code: number): string;
  embeddedSong(): Uint8Array;
  /** Opens bytes at rate, replacing the current song; null, or the reason it did not load. */
  open(bytes: Uint8Array, rate: number): string | null;
  close(): void;
  render(frames: number): Float32Array;
  setEffects(effects: number): void;
  setLoops(passes: number): void;
  seekOrder(order: number): boolean;
  ended(): boolean;
  loopCount(): number;
  position(): Position;
  songInfo(): SongInfo;
  channelState(channel: number): ChannelState;
}
export function instantiate(bytes: ArrayBuffer | ArrayBufferView): Promise<WebAssembly.Instance>;
export function instantiateSync(bytes: ArrayBuffer | ArrayBufferView): WebAssembly.Instance;
