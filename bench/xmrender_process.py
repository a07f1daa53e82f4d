#!/usr/bin/env python3
"""Whole-process render speed, like for like: xmrender (on each kernel set the processor has) against
openmpt123 --render and xmp -o, each a whole process (start, load, render one pass, write a 44100 Hz
16-bit stereo WAV file, exit), as multiples of real time.

The peers render with linear interpolation (openmpt123 --filter 2, xmp -i linear) and no dither. Each
process renders one pass of the song into a temporary folder (openmpt123 writes beside its input, so
the song is copied there first); its CPU time (user + system) comes from the system's accounting,
median of --reps runs after one warm-up, so a busy machine does not count against it. Speed is the
audio seconds of the file it wrote per CPU second.

Usage: xmrender_process.py --xmrender XMRENDER --kernels baseline,avx2,... [--reps N] SONG...
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

RATE = 44100
FRAME_BYTES = 4
WAV_HEADER = 44


def timed(command, environment, output, reps):
    """Median CPU seconds of reps runs (after a warm-up) and the audio seconds of what it wrote."""
    times = []
    for run in range(reps + 1):
        if os.path.exists(output):
            os.unlink(output)
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environment)
        _, status, usage = os.wait4(process.pid, 0)
        code = os.waitstatus_to_exitcode(status)
        if code != 0 or not os.path.exists(output):
            return None, None
        if run > 0:
            times.append(usage.ru_utime + usage.ru_stime)
    audio = (os.path.getsize(output) - WAV_HEADER) / FRAME_BYTES / RATE
    return statistics.median(times), audio


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--xmrender", required=True)
    parser.add_argument("--kernels", default="baseline")
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("songs", nargs="+")
    args = parser.parse_args()
    kernel_sets = [k for k in args.kernels.split(",") if k]
    heads = [f"xmrender {k}" for k in kernel_sets] + ["openmpt123", "xmp"]
    print(f"{'song':<30} {'seconds':>7} " + " ".join(f"{h:>16}" for h in heads) + " " +
          " ".join(f"{k + '/best':>12}" for k in kernel_sets))
    logs = {k: [] for k in kernel_sets}
    with tempfile.TemporaryDirectory() as work:
        for song in args.songs:
            copy = os.path.join(work, "song.xm")
            shutil.copyfile(song, copy)
            speeds = []
            seconds = None
            for kernels in kernel_sets:
                environment = dict(os.environ, XMSOLO_MIX_KERNELS=kernels)
                out = os.path.join(work, "ours.wav")
                cpu, audio = timed([args.xmrender, "--quiet", "-o", out, copy], environment, out, args.reps)
                speeds.append(audio / cpu if cpu else float("nan"))
                seconds = audio
            out = copy + ".wav"
            cpu, audio = timed(["openmpt123", "--render", "--quiet", "--force", "--samplerate", str(RATE),
                                "--no-float", "--filter", "2", "--dither", "0", copy], None, out, args.reps)
            speeds.append(audio / cpu if cpu else float("nan"))
            out = os.path.join(work, "xmp.wav")
            cpu, audio = timed(["xmp", "--quiet", "-i", "linear", "-f", str(RATE), "-o", out, copy], None, out,
                               args.reps)
            speeds.append(audio / cpu if cpu else float("nan"))
            best = max((s for s in speeds[len(kernel_sets):] if s == s), default=float("nan"))
            ratios = [s / best for s in speeds[:len(kernel_sets)]]
            for kernels, ratio in zip(kernel_sets, ratios):
                if ratio == ratio:
                    logs[kernels].append(ratio)
            name = os.path.basename(song)[:30]
            print(f"{name:<30} {seconds or 0:>7.1f} " + " ".join(f"{s:>15.0f}x" for s in speeds) + " " +
                  " ".join(f"{r:>12.2f}" for r in ratios), flush=True)
    for kernels in kernel_sets:
        if logs[kernels]:
            print(f"xmrender {kernels} / faster peer process, geometric mean: "
                  f"{statistics.geometric_mean(logs[kernels]):.2f} over {len(logs[kernels])} songs")


if __name__ == "__main__":
    sys.exit(main())
