#!/usr/bin/env python3
"""Render speed of xmrender under Node, WebAssembly plain and with SIMD128, beside the native xmrender:
each a whole process rendering --seconds seconds of a song at 44100 Hz to standard output (thrown
away), CPU time (user + system) from the system's accounting, median of --reps runs after one warm-up.
Node's start and the compilation of the module count too, as they do for anyone who runs it.

Usage: node_speed.py --native XMRENDER --web WEB_BUILD [--seconds S] [--reps N] SONG...
"""
import argparse
import os
import statistics
import subprocess
import sys


def cpu_seconds(command, reps):
    times = []
    for run in range(reps + 1):
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        if os.waitstatus_to_exitcode(status) != 0:
            return None
        if run > 0:
            times.append(usage.ru_utime + usage.ru_stime)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--native", required=True)
    parser.add_argument("--web", required=True)
    parser.add_argument("--seconds", type=float, default=120.0)
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("songs", nargs="+")
    args = parser.parse_args()
    programs = [("native", [args.native]),
                ("Node, wasm", ["node", os.path.join(args.web, "xmrender.js")]),
                ("Node, wasm SIMD128", ["node", os.path.join(args.web, "simd", "xmrender.js")])]
    print(f"{'song':<30} " + " ".join(f"{name:>19}" for name, _ in programs) + f" {'SIMD/plain':>11}")
    for song in args.songs:
        speeds = []
        for _, program in programs:
            cpu = cpu_seconds(program + ["-q", "-o", "-", "--seconds", str(args.seconds), song], args.reps)
            speeds.append(args.seconds / cpu if cpu else float("nan"))
        name = os.path.basename(song)[:30]
        print(f"{name:<30} " + " ".join(f"{s:>18.0f}x" for s in speeds) + f" {speeds[2] / speeds[1]:>11.2f}",
              flush=True)


if __name__ == "__main__":
    sys.exit(main())
