#!/usr/bin/env python3
"""How soon xmsolo ends after Escape: several runs on a pseudo-terminal, into a private sound server.

Each run starts xmsolo with a terminal as its controlling terminal (as when a user starts it), waits
until it has put the terminal into key mode and played for a while, types Escape and times until the
process has exited. The end-to-end tests only check that it ends; the figure is judged here.

Usage: bench/escape_latency.py --xmsolo PATH [--runs 10]
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from e2e_check import Pulse, PtyProgram, key_mode, wait_until  # noqa: E402  the end-to-end tests' parts

PLAY_BEFORE_ESCAPE_S = 1.5
KEY_MODE_WAIT_S = 5.0
EXIT_WAIT_S = 5.0
# The wait wakes on the key itself and the stop wakes the mixer thread at once; the rest is the
# device's release and the process end.
TARGET_MS = 50.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--xmsolo", required=True)
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()

    # The timer must not itself wait for a processor; xmsolo gets ordinary scheduling again.
    try:
        os.sched_setscheduler(0, os.SCHED_FIFO | os.SCHED_RESET_ON_FORK, os.sched_param(1))
    except OSError:
        pass
    root = tempfile.mkdtemp(prefix="xmsolo-escape-")
    pulse = Pulse(root)
    latencies = []
    try:
        for _ in range(args.runs):
            program = PtyProgram([os.path.abspath(args.xmsolo)], pulse.env)
            try:
                if not wait_until(lambda: key_mode(program.terminal()), KEY_MODE_WAIT_S):
                    print("escape latency: xmsolo never put the terminal into key mode")
                    return 1
                time.sleep(PLAY_BEFORE_ESCAPE_S)
                pressed = time.monotonic()
                program.type(b"\x1b")
                if program.wait(EXIT_WAIT_S) is None:
                    print(f"escape latency: xmsolo still ran {EXIT_WAIT_S:.0f} s after Escape")
                    return 1
                latencies.append((time.monotonic() - pressed) * 1000)
            finally:
                program.close()
    finally:
        pulse.close()
        shutil.rmtree(root, ignore_errors=True)

    print(f"Escape to exit over {len(latencies)} runs: median {statistics.median(latencies):.1f} ms, "
          f"slowest {max(latencies):.1f} ms (target {TARGET_MS:.0f} ms)")
    print("  " + ", ".join(f"{x:.1f}" for x in latencies) + " ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
