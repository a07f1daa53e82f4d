#!/usr/bin/python3
"""Compares the two effect sets with two established XM players on the corpus songs that use effects
outside the classic subset.

For every song listed in SUBSET_OUTSIDE.tsv it renders one pass of at most SECONDS seconds with
xmrender (classic and full), openmpt123 and xmp, all at 44100 Hz 16-bit stereo, and prints for each of
our renders its agreement with the closer peer next to the peers' agreement with each other:
  SNR  gain-matched PCM signal-to-noise ratio in dB (the peer scaled by the least-squares gain)
  env  correlation of the loudness envelopes (RMS in 50 ms windows)
Usage: scripts/effects-crosscheck.py [--build DIR] [--corpus DIR] [--seconds S] [--only NAME...]
                                    [--require-goal [--except NAME...]]
With --require-goal it exits with 1 when a song (other than those named by --except) misses the goal:
full within 3 dB / 0.01 of the peers' agreement, or silent where both peers are. Without the corpus it
exits with 77 (skipped).
Needs the peers group of scripts/install-deps.sh (openmpt123, xmp, python3-numpy).
"""
import argparse
import os
import subprocess
import sys

try:
    import numpy as np
except ImportError:
    sys.exit("effects-crosscheck: numpy is missing: run scripts/install-deps.sh peers "
             "(and use the system python3, /usr/bin/python3)")

RATE = 44100
SKIPPED = 77  # the exit status CTest is told means "skipped"
WINDOW = RATE // 20  # 50 ms


def render(command):
    out = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False).stdout
    return np.frombuffer(out[: len(out) // 4 * 4], dtype="<i2").astype(np.float64).reshape(-1, 2)


def snr_db(reference, other):
    n = min(len(reference), len(other))
    a, b = reference[:n].ravel(), other[:n].ravel()
    bb = float(np.dot(b, b))
    aa = float(np.dot(a, a))
    if n == 0 or aa == 0.0:
        return float("nan")
    gain = float(np.dot(a, b)) / bb if bb > 0 else 0.0
    noise = a - gain * b
    nn = float(np.dot(noise, noise))
    return float("inf") if nn == 0.0 else 10.0 * np.log10(aa / nn)


def silent(pcm):
    """No output at all (the player refused the file) or only zero samples."""
    return not pcm.any()


def envelope(pcm):
    windows = len(pcm) // WINDOW
    x = pcm[: windows * WINDOW].reshape(windows, WINDOW * 2)
    return np.sqrt((x * x).mean(axis=1))


def env_corr(a, b):
    ea, eb = envelope(a), envelope(b)
    n = min(len(ea), len(eb))
    if n < 2 or ea[:n].std() == 0 or eb[:n].std() == 0:
        return float("nan")
    return float(np.corrcoef(ea[:n], eb[:n])[0, 1])


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(root, "build"))
    parser.add_argument("--corpus", default=os.path.join(root, "..", "shared", "corpus"))
    parser.add_argument("--seconds", type=int, default=40)
    parser.add_argument("--only", nargs="*", default=None)
    parser.add_argument("--require-goal", action="store_true")
    parser.add_argument("--except", dest="exceptions", nargs="*", default=[])
    args = parser.parse_args()
    listing = os.path.join(args.corpus, "SUBSET_OUTSIDE.tsv")
    if not os.path.exists(listing):
        print(f"effects-crosscheck: no corpus at {args.corpus}: skipped")
        return SKIPPED
    xmrender = os.path.join(args.build, "tools", "xmrender", "xmrender")
    with open(listing, encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f][1:]
    s = str(args.seconds)
    print(f"{'song':52} {'peers':>13} {'classic':>13} {'full':>13}  closer")
    print(f"{'':52} {'SNR    env':>13} {'SNR    env':>13} {'SNR    env':>13}")
    wins = 0
    within = 0
    missed = []
    count = 0
    for row in rows:
        name = row[0]
        if args.only and not any(o in name for o in args.only):
            continue
        path = os.path.join(args.corpus, name)
        # One pass of at most SECONDS from each player; openmpt123 without dither, so its output repeats.
        mpt = render(["openmpt123", "--batch", "--quiet", "--stdout", "--samplerate", str(RATE), "--no-float",
                      "--dither", "0", "--channels", "2", "--end-time", s, "--", path])
        xmp = render(["xmp", "-q", "--norc", "--nocmd", "-d", "file", "-f", str(RATE), "-t", s, "-o", "-", path])
        ours = {}
        for effects in ("classic", "full"):
            ours[effects] = render([xmrender, "-o", "-", "--quiet", "--max-seconds", s, "--effects", effects, path])
        count += 1
        if silent(mpt) and silent(xmp):
            # Both peers refuse the file or play nothing: agreeing means no sound from ours either.
            quiet = silent(ours["full"])
            within += quiet
            if not quiet:
                missed.append(name)
            verdict = "no player gives sound" if quiet else "the peers give no sound, full does"
            print(f"{name[-52:]:52} {verdict}", flush=True)
            continue
        peers = (snr_db(mpt, xmp), env_corr(mpt, xmp))
        results = {}
        for effects, pcm in ours.items():
            # The closer peer: the one the render agrees with better.
            results[effects] = max((snr_db(mpt, pcm), env_corr(mpt, pcm)), (snr_db(xmp, pcm), env_corr(xmp, pcm)))
        better = "full" if results["full"][0] > results["classic"][0] + 0.05 else (
            "classic" if results["classic"][0] > results["full"][0] + 0.05 else "same")
        wins += better == "full"
        if results["full"][0] >= peers[0] - 3.0 and results["full"][1] >= peers[1] - 0.01:
            within += 1
        else:
            missed.append(name)
        cells = " ".join(f"{r[0]:6.1f} {r[1]:6.3f}" for r in (peers, results["classic"], results["full"]))
        print(f"{name[-52:]:52} {cells}  {better}", flush=True)
    print(f"{count} songs: full agrees better than classic on {wins}; "
          f"full within 3 dB / 0.01 of the peers' agreement on {within}")
    if args.require_goal:
        unexpected = [m for m in missed if not any(e in m for e in args.exceptions)]
        for m in unexpected:
            print(f"effects-crosscheck: {m} misses the goal")
        for e in args.exceptions:
            if not any(e in m for m in missed):
                print(f"effects-crosscheck: {e} is excepted but meets the goal (or is not in the list)")
        return 1 if unexpected else 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
