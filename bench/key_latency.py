#!/usr/bin/env python3
"""How soon a key is heard: xmplay, openmpt123 and xmp pause on the space key while playing the same file
into a private sound server with a pipe sink (the end-to-end tests' server, clocked by the system clock).

Each run starts the player on a pseudo-terminal (as when a user starts it), lets it play, types a space
and notes how many bytes the sink had written by then. The sink writes in real time, so the bytes it
writes from the key to the first frame of the pause (the first long run of silence) are the time the
key took to be heard (to within one write of the sink, which renders a little ahead of its clock). Several
runs per player; the median and the slowest are printed, and the ratio of
xmplay's median to the quicker peer's.

Usage: bench/key_latency.py --xmplay PATH [--song assets/song.xm] [--runs 5] [--no-peers]
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from e2e_check import FRAME_BYTES, RATE, Pulse, PtyProgram, wait_until  # noqa: E402

PLAY_BEFORE_KEY_S = 3.0
HEARD_WAIT_S = 3.0
START_WAIT_S = 10.0
# The pause is the first run of digital silence at least this long after the key: a playing song is
# never exactly silent for so long.
SILENCE_FRAMES = RATE // 20
TARGET_MS = 150.0


def pause_heard_ms(pulse, at_key):
    """Milliseconds from the key to the first long silence the sink wrote after it, or None."""
    data = pulse.capture.segment(at_key, pulse.capture.size())
    run = 0
    for frame in range(len(data) // FRAME_BYTES):
        if data[frame * FRAME_BYTES:(frame + 1) * FRAME_BYTES] == b"\0" * FRAME_BYTES:
            run += 1
            if run == SILENCE_FRAMES:
                return (frame + 1 - run) / RATE * 1000
        else:
            run = 0
    return None


def measure(name, command, pulse, runs):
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
            program.type(b" ")
            time.sleep(HEARD_WAIT_S)
            heard = pause_heard_ms(pulse, at_key)
            if heard is None:
                return None, "the pause was never heard"
            latencies.append(heard)
        finally:
            program.close()
    return latencies, None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--xmplay", required=True)
    parser.add_argument("--song", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets",
                                                        "song.xm"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--no-peers", action="store_true")
    args = parser.parse_args()
    song = os.path.abspath(args.song)
    players = [("xmplay", [os.path.abspath(args.xmplay), song])]
    if not args.no_peers:
        for name, command in (("openmpt123", ["openmpt123", song]), ("xmp", ["xmp", "-d", "pulseaudio", song])):
            if shutil.which(command[0]):
                players.append((name, command))
            else:
                print(f"  ({name} is not installed: left out)")

    root = tempfile.mkdtemp(prefix="xmsolo-key-latency-")
    pulse = Pulse(root)
    medians = {}
    try:
        print(f"  {'player':<12} {'median':>8} {'slowest':>8}   runs (ms)")
        for name, command in players:
            latencies, error = measure(name, command, pulse, args.runs)
            if error is not None:
                print(f"  {name:<12} {error}")
                if name == "xmplay":
                    return 1
                continue
            medians[name] = statistics.median(latencies)
            print(f"  {name:<12} {medians[name]:>6.0f} ms {max(latencies):>5.0f} ms   "
                  + ", ".join(f"{x:.0f}" for x in latencies))
    finally:
        pulse.close()
        shutil.rmtree(root, ignore_errors=True)
    peers = {n: m for n, m in medians.items() if n != "xmplay"}
    if peers:
        best = min(peers, key=peers.get)
        print(f"  ratio xmplay / quicker peer ({best}), medians: {medians['xmplay'] / max(peers[best], 1e-9):.2f}"
              f" (target for xmplay: {TARGET_MS:.0f} ms)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
