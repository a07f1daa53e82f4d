// The audio side: the engine runs here, in the audio rendering thread, and each render quantum pulls
// exactly the frames the context asks for at the context's own rate. The page talks to it through
// the port: it sends songs and commands and gets back where the song is and what the channels do.
import { EFFECTS_FULL, Engine, LOOP_FOREVER, instantiateSync } from './xmsolo.js';

// Position reports to the page: often enough for smooth meters, rarely enough to stay cheap.
const REPORT_EVERY_SECONDS = 1 / 40;
const FULL_VOICE_VOLUME = 127;

class XmsoloProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.engine = new Engine(instantiateSync(options.processorOptions.wasm));
    this.loaded = false;
    this.playing = false;
    this.channels = 0;
    this.framesSinceReport = 0;
    this.reportFrames = Math.round(sampleRate * REPORT_EVERY_SECONDS);
    this.port.onmessage = (event) => this.command(event.data);
    // The first song comes with the options, so the very first quantum already plays it.
    const first = options.processorOptions.song;
    if (first) this.command({ type: 'load', ...first });
    this.playing = Boolean(options.processorOptions.playing) && this.loaded;
  }

  command(message) {
    switch (message.type) {
      case 'load': {
        const error = this.engine.open(new Uint8Array(message.bytes), sampleRate);
        this.loaded = error === null;
        this.channels = this.loaded ? this.engine.songInfo().channels : 0;
        if (this.loaded) {
          this.engine.setEffects(message.effects ?? EFFECTS_FULL);
          this.engine.setLoops(message.loop ? LOOP_FOREVER : 1);
          for (const channel of message.muted ?? []) this.engine.setMuted(channel, true);
          if (message.seconds > 0) {
            this.engine.seekSeconds(message.seconds);
          } else if (message.order > 0) {
            this.engine.seekOrder(message.order);
          }
        }
        this.port.postMessage({ type: 'loaded', error, rate: sampleRate });
        this.report();
        break;
      }
      case 'play':
        this.playing = message.playing;
        // Playing again after the end starts from the top.
        if (this.playing && this.loaded && this.engine.ended()) this.engine.seekOrder(0);
        this.report();
        break;
      case 'seek':
        if (this.loaded) this.engine.seekOrder(message.order);
        this.report();
        break;
      case 'seekSeconds':
        if (this.loaded) this.engine.seekSeconds(message.seconds);
        this.report();
        break;
      case 'mute':
        if (this.loaded) this.engine.setMuted(message.channel, message.muted);
        break;
      case 'loop':
        if (this.loaded) this.engine.setLoops(message.loop ? LOOP_FOREVER : 1);
        break;
    }
  }

  // Where the song is after the frames rendered so far, and a level per channel for the meters;
  // frame is the context's frame at which these frames are done, for the page to wait for them.
  report(frame = currentFrame) {
    this.framesSinceReport = 0;
    if (!this.loaded) return;
    const levels = new Float32Array(this.channels);
    for (let c = 0; c < this.channels; ++c) {
      const state = this.engine.channelState(c);
      levels[c] = state.active && !state.muted ? state.voiceVolume / FULL_VOICE_VOLUME : 0;
    }
    const position = this.engine.position();
    this.port.postMessage({
      type: 'state',
      frame,
      order: position.order,
      pattern: position.pattern,
      row: position.row,
      seconds: position.seconds,
      loops: this.engine.loopCount(),
      ended: this.engine.ended(),
      playing: this.playing,
      levels,
    });
  }

  process(inputs, outputs) {
    const output = outputs[0];
    if (!this.playing || !this.loaded || output.length === 0) return true;
    const frames = output[0].length;
    const samples = this.engine.render(frames);
    const got = samples.length / 2;
    const left = output[0];
    const right = output.length > 1 ? output[1] : null;
    for (let i = 0; i < got; ++i) {
      left[i] = samples[2 * i];
      if (right) right[i] = samples[2 * i + 1];
    }
    this.framesSinceReport += frames;
    if (got < frames) {
      this.playing = false;
      this.port.postMessage({ type: 'ended' });
      this.report(currentFrame + frames);
    } else if (this.framesSinceReport >= this.reportFrames) {
      this.report(currentFrame + frames);
    }
    return true;
  }
}

registerProcessor('xmsolo', XmsoloProcessor);
