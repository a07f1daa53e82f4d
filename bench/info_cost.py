#!/usr/bin/env python3
"""What it costs to show a song's facts and length: xmplay --info beside openmpt123 --info, same files.

Each command runs --reps times; the median CPU time (user + system) of the child is printed, with the
duration line each prints. A file of tiny ticks (a header tempo of 32767 BPM) is the case this guards.
"""
import argparse
import os
import re
import resource
import shutil
import statistics
import subprocess


def cpu_of(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    text = result.stdout.decode("utf-8", "replace")
    match = re.search(r"^(Duration|Length|Total)[^:]*:\s*(.*)$", text, re.MULTILINE | re.IGNORECASE)
    return cpu, match.group(2).strip() if match else "?"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--xmplay", required=True)
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("songs", nargs="+")
    args = parser.parse_args()
    players = [("xmplay --info", [args.xmplay, "--info"])]
    if shutil.which("openmpt123"):
        players.append(("openmpt123 --info", ["openmpt123", "--info"]))
    for song in args.songs:
        print(f"  {os.path.basename(song)}")
        for label, command in players:
            runs = [cpu_of(command + [song]) for _ in range(args.reps)]
            cpu = statistics.median(run[0] for run in runs)
            print(f"    {label:<20} {cpu * 1e3:8.1f} ms CPU   duration {runs[0][1]}")


if __name__ == "__main__":
    main()
