#!/usr/bin/env python3
"""How soon a key is heard: xmplay, openmpt123 and xmp, key by key (pause, seek, next file, volume, mute),
playing the same files into a private sound server with a pipe sink (the end-to-end tests' server, clocked
by the system clock).

The files (bench/tone_song.py) make every key's effect plain in the sound: a steady tone that pausing,
muting channel 1, seeking into the silent second order and going on to the silent next file all turn
into silence, and that a lower volume makes quieter. Each run starts the player on a pseudo-terminal (as
when a user starts it), lets it play, types the key and notes how many bytes the sink had written by then.
The sink writes in real time, so the bytes it writes from the key to the first frame of the change are
the time the key took to be heard (to within one write of the sink, which renders a little ahead of its
clock). Several runs per key and player; the median and the slowest are printed, and the ratio of
xmplay's median to the quicker peer's. A peer without such a key is left out of that row.

Seek is xmplay's 10 s step (right arrow), openmpt123's (l) and xmp's next order (f; it has no step in
time); volume is one step down: xmplay's minus (10 %), openmpt123's 3 (1 dB); xmp has no volume key and
openmpt123 no mute key.

Usage: bench/key_latency.py --xmplay PATH [--runs 3] [--keys pause,seek,next,volume,mute] [--no-peers]
"""
import argparse
import array
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_check import FRAME_BYTES, RATE, Pulse, PtyProgram, wait_until  # noqa: E402
from tone_song import write_songs  # noqa: E402

PLAY_BEFORE_KEY_S = 2.0
HEARD_WAIT_S = 1.5
START_WAIT_S = 10.0
TARGET_MS = 150.0
WINDOW_FRAMES = RATE // 100     # levels are compared 10 ms at a time
QUIET_LEVEL = 64                # of 32767: below any frame of the tone, above dither
QUIET_FRAMES = RATE // 20       # silence: 50 ms all quiet; the tone never is
REFERENCE_WINDOWS = 30          # the tone's level: the median over the 300 ms before the key
LOWER_RATIO = 0.95              # one volume step down is at least 1 dB (0.89) in every player
LOWER_WINDOWS = 5               # and stays down for 50 ms
KEYS = ("pause", "seek", "next", "volume", "mute")

RIGHT = b"\x1b[C"
PLAYERS = {
    # name: (command before the files, {key: bytes typed})
    "xmplay": (None, {"pause": b" ", "seek": RIGHT, "next": b"n", "volume": b"-", "mute": b"1"}),
    "openmpt123": (["openmpt123"], {"pause": b" ", "seek": b"l", "next": b"m", "volume": b"3"}),
    "xmp": (["xmp", "-d", "pulseaudio"], {"pause": b" ", "seek": b"f", "next": b"n", "mute": b"1"}),
}


def left_peaks(pcm):
    """The peak of the left channel in each whole window of pcm."""
    samples = array.array("h", pcm[:len(pcm) - len(pcm) % FRAME_BYTES])
    left = samples[0::2]
    return [max(abs(v) for v in left[i:i + WINDOW_FRAMES]) for i in range(0, len(left) - WINDOW_FRAMES + 1,
                                                                             WINDOW_FRAMES)]


def silence_ms(after):
    """Milliseconds from the start of after to the first run of QUIET_FRAMES quiet frames, or None."""
    samples = array.array("h", after[:len(after) - len(after) % FRAME_BYTES])
    run = 0
    for frame in range(len(samples) // 2):
        if abs(samples[2 * frame]) <= QUIET_LEVEL and abs(samples[2 * frame + 1]) <= QUIET_LEVEL:
            run += 1
            if run == QUIET_FRAMES:
                return (frame + 1 - run) / RATE * 1000
        else:
            run = 0
    return None


def lower_ms(before, after):
    """Milliseconds from the start of after to the first window of LOWER_WINDOWS that all sound quieter than
    the tone did before the key, or None."""
    reference = statistics.median(left_peaks(before)[-REFERENCE_WINDOWS:])
    peaks = left_peaks(after)
    for i in range(len(peaks) - LOWER_WINDOWS + 1):
        if all(QUIET_LEVEL < p < reference * LOWER_RATIO for p in peaks[i:i + LOWER_WINDOWS]):
            return i * WINDOW_FRAMES / RATE * 1000
    return None


def measure(command, key_bytes, key, pulse, runs):
    """Latencies in ms over runs, or an error line."""
    latencies = []
    for _ in range(runs):
        program = PtyProgram(command, pulse.env)
        try:
            start = pulse.capture.size()
            if not wait_until(lambda: pulse.capture.size() - start > RATE * FRAME_BYTES // 2 and
                              pulse.capture.segment(pulse.capture.size() - 4096, pulse.capture.size()).strip(b"\0"),
                              START_WAIT_S):
                return None, "no sound reached the sink"
            time.sleep(PLAY_BEFORE_KEY_S)
            at_key = pulse.capture.size()
            program.type(key_bytes)
            time.sleep(HEARD_WAIT_S)
            after = pulse.capture.segment(at_key, pulse.capture.size())
            if key == "volume":
                before = pulse.capture.segment(at_key - REFERENCE_WINDOWS * WINDOW_FRAMES * FRAME_BYTES, at_key)
                heard = lower_ms(before, after)
            else:
                heard = silence_ms(after)
            if heard is None:
                return None, "the key was never heard"
            latencies.append(heard)
        finally:
            program.close()
    return latencies, None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--xmplay", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--keys", default=",".join(KEYS))
    parser.add_argument("--no-peers", action="store_true")
    args = parser.parse_args()
    keys = [k for k in args.keys.split(",") if k]
    players = {"xmplay": ([os.path.abspath(args.xmplay)], PLAYERS["xmplay"][1])}
    if not args.no_peers:
        for name in ("openmpt123", "xmp"):
            command, key_map = PLAYERS[name]
            if shutil.which(command[0]):
                players[name] = (command, key_map)
            else:
                print(f"  ({name} is not installed: left out)")

    root = tempfile.mkdtemp(prefix="xmsolo-key-latency-")
    songs = list(write_songs(root))
    pulse = Pulse(root)
    worst = 0.0
    try:
        print(f"  {'key':<7} {'player':<11} {'median':>8} {'slowest':>8}   runs (ms)")
        for key in keys:
            medians = {}
            for name, (command, key_map) in players.items():
                if key not in key_map:
                    print(f"  {key:<7} {name:<11} {'(no such key)':>17}")
                    continue
                latencies, error = measure(command + songs, key_map[key], key, pulse, args.runs)
                if error is not None:
                    print(f"  {key:<7} {name:<11} {error}")
                    if name == "xmplay":
                        return 1
                    continue
                medians[name] = statistics.median(latencies)
                if name == "xmplay":
                    worst = max(worst, max(latencies))
                print(f"  {key:<7} {name:<11} {medians[name]:>5.0f} ms {max(latencies):>5.0f} ms   "
                      + ", ".join(f"{x:.0f}" for x in latencies), flush=True)
            peers = {n: m for n, m in medians.items() if n != "xmplay"}
            if peers and "xmplay" in medians:
                best = min(peers, key=peers.get)
                print(f"  {key:<7} ratio xmplay / quicker peer ({best}), medians: "
                      f"{medians['xmplay'] / max(peers[best], 1e-9):.2f}")
    finally:
        pulse.close()
        shutil.rmtree(root, ignore_errors=True)
    print(f"  xmplay's slowest key: {worst:.0f} ms (target {TARGET_MS:.0f} ms)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
