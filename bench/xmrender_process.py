#!/usr/bin/env python3
"""Whole-process render speed of xmrender (start, load, render, write, exit) against the peers
rendering in-process (loading excluded), as multiples of real time.

Each song is rendered for --seconds seconds (the song repeats as needed) to standard output, which is
thrown away; the CPU time (user + system) of the whole process is taken from the system's accounting,
median of --reps runs after one warm-up, so a busy machine does not count against it. The peers'
figures come from their bench programs (CPU time of the render alone).

Usage: xmrender_process.py --bin BENCH_BIN_DIR --xmrender XMRENDER [--seconds S] [--reps N] SONG...
"""
import argparse
import os
import statistics
import subprocess
import sys


def whole_process(xmrender, song, seconds, reps):
    command = [xmrender, "--quiet", "--seconds", str(seconds), "-o", "-", song]
    times = []
    for run in range(reps + 1):
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            raise SystemExit(f"{' '.join(command)}: exit {process.returncode}")
        if run > 0:
            times.append(usage.ru_utime + usage.ru_stime)
    return statistics.median(times)


def peer(program, song, seconds, reps):
    out = subprocess.run([program, "--seconds", str(seconds), "--reps", str(reps), song],
                         capture_output=True, text=True, check=True).stdout
    fields = dict(item.split("=", 1) for item in out.split())
    return float(fields["cpu"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--xmrender", required=True)
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("songs", nargs="+")
    args = parser.parse_args()
    print(f"{'song':<34} {'xmrender (process)':>19} {'libopenmpt':>11} {'libxmp':>9} {'ours/best':>10}")
    ratios = []
    for song in args.songs:
        ours = args.seconds / whole_process(args.xmrender, song, args.seconds, args.reps)
        openmpt = args.seconds / peer(os.path.join(args.bin, "bench_openmpt"), song, args.seconds, args.reps)
        xmp = args.seconds / peer(os.path.join(args.bin, "bench_xmp"), song, args.seconds, args.reps)
        ratio = ours / max(openmpt, xmp)
        ratios.append(ratio)
        name = os.path.basename(song)[:34]
        print(f"{name:<34} {ours:>18.0f}x {openmpt:>10.0f}x {xmp:>8.0f}x {ratio:>10.2f}")
    print(f"geometric mean of ours/best: {statistics.geometric_mean(ratios):.2f}")


if __name__ == "__main__":
    sys.exit(main())
