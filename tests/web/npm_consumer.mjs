// A Node program that installed the xmsolo package from its tarball: renders a song with it and
// writes raw signed 16-bit stereo to standard output, after checking the rest of its surface on the
// way. Usage: node npm_consumer.mjs SONG.xm RATE EFFECTS SECONDS(0 = whole song)
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { writeSync } from 'node:fs';
import { open, version, XmsoloError, LOOP_FOREVER } from 'xmsolo';

const [song, rateText, effects, secondsText] = process.argv.slice(2);
const rate = Number(rateText);
const bytes = await readFile(song);

// Errors carry the library's code and text; a truncated file is refused, the current player unharmed.
await assert.rejects(open(bytes.subarray(0, 400)), (error) =>
  error instanceof XmsoloError && error.code === 4 && error.text.length > 0);
await assert.rejects(open(bytes, { rate: 7999 }), (error) => error instanceof XmsoloError && error.code === 2);
assert.match(await version(), /^\d+\.\d+\.\d+$/);

const player = await open(bytes, { rate, effects });
assert.equal(player.effects, effects);
const info = player.info;
assert.ok(info.channels > 0 && info.songLength > 0 && info.rate === rate);
assert.equal(player.instrumentNames.length, info.instruments);
assert.equal(player.orders.length, info.songLength);
assert.equal(player.channels.length, info.channels);
assert.throws(() => player.channel(info.channels), XmsoloError);
assert.throws(() => player.seek(info.songLength), XmsoloError);
assert.throws(() => { player.loops = 0; }, XmsoloError);

// A second player renders independently: seeking it does not move the first.
const other = await open(bytes, { rate, effects, loops: LOOP_FOREVER });
other.seek(Math.floor(info.songLength / 2));
assert.equal(other.position.order, Math.floor(info.songLength / 2));
assert.equal(other.renderInt16(rate).length, 2 * rate);
// Seeking by row and by time lands where the library says.
other.seek(0, 4);
assert.equal(other.position.row, 4);
other.seekSeconds(2);
assert.equal(other.position.frame, 2 * rate);
assert.throws(() => other.seekSeconds(-1), XmsoloError);
// Render settings and levels on the second player only: the first one renders the exact bytes.
other.setOption('mono', 1);
assert.equal(other.getOption('mono'), 1);
assert.throws(() => other.setOption('stereoSeparation', 201), XmsoloError);
assert.throws(() => other.setOption('loudness', 1), XmsoloError);
other.renderInt16(4410);
const mono = other.renderInt16(rate);
assert.ok(mono.some((v) => v !== 0) && mono.every((v, i) => i % 2 === 1 || v === mono[i + 1]));
other.enableLevels();
other.renderInt16(rate);
assert.ok(Array.from({ length: info.channels }, (_, c) => other.channelLevels(c)).some((l) => l.peakLeft > 0));
other.close();
assert.throws(() => other.render(1), XmsoloError);

const limit = Number(secondsText) > 0 ? Number(secondsText) * rate : Infinity;
let written = 0;
while (written < limit) {
  const block = player.renderInt16(Math.min(4096, limit - written));
  if (block.length === 0) break;
  // Little-endian on every machine Node runs on that matters here; checked anyway.
  const out = Buffer.alloc(block.length * 2);
  block.forEach((value, i) => out.writeInt16LE(value, i * 2));
  writeSync(1, out);
  written += block.length / 2;
}
assert.ok(player.position.frame > 0);
player.close();
