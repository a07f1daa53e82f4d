#!/usr/bin/env python3
"""The cost of playing: CPU time and wake-ups per second of the player and of the sound server.

Each player plays the same song into one private PulseAudio server with a pipe sink (the server of
the end-to-end tests, clocked by the system clock, so no sound card is needed), with a terminal on
its standard input as when a user starts it: xmsolo its embedded song, and the peers openmpt123 and
xmp the same file, each in a run of its own. After a settling time, every thread of the player and
of the server is measured over a window: CPU time from /proc/<pid>/task/<tid>/schedstat
(nanoseconds) and wake-ups as voluntary plus involuntary context switches from
/proc/<pid>/task/<tid>/status.

With --xmplay, the file player plays the embedded song's file (assets/song.xm) and each --xmplay-song
the same way, beside openmpt123 and xmp playing the same file, all set to loop so that a song shorter
than the window plays on; the terminal is 80 columns wide, so xmplay draws its status line as a user
sees it.

Usage: bench/play_cost.py [--xmsolo PATH] [--song assets/song.xm] [--xmplay PATH [--xmplay-song FILE]...]
                          [--seconds 30] [--settle 3] [--no-peers]
"""
import argparse
import fcntl
import os
import pty
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from e2e_check import Pulse  # noqa: E402  the end-to-end tests' private sound server

TERMINAL_ROWS, TERMINAL_COLUMNS = 24, 80
XMPLAY_WAKEUPS_TARGET = 100


def threads(pid):
    """CPU nanoseconds and context switches of every thread of pid, by thread id."""
    result = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                cpu_ns = int(f.read().split()[0])
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            switches = 0
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        except (OSError, ValueError, IndexError):
            continue  # the thread ended meanwhile
        result[int(tid)] = (name, cpu_ns, switches)
    return result


def sleep_cost(seconds=2.0, interval=0.005):
    """CPU seconds a bare thread spends per wake-up from a short sleep on this machine."""
    count = int(seconds / interval)
    start = time.thread_time()
    for _ in range(count):
        time.sleep(interval)
    return (time.thread_time() - start) / count


def measure(command, pulse, settle, seconds):
    """Per-thread deltas of the player and the server's totals over the window, or an error line."""
    controller, terminal = pty.openpty()
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", TERMINAL_ROWS, TERMINAL_COLUMNS, 0, 0))
    process = None
    try:
        process = subprocess.Popen(command, env=pulse.env, stdin=terminal, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        time.sleep(settle)
        if process.poll() is not None:
            return None, f"ended early (exit code {process.returncode})"
        before, server_before = threads(process.pid), threads(pulse.process.pid)
        start = time.monotonic()
        time.sleep(seconds)
        after, server_after = threads(process.pid), threads(pulse.process.pid)
        elapsed = time.monotonic() - start
        if process.poll() is not None:
            return None, "ended during the measurement (a song shorter than the window?)"
    finally:
        if process is not None and process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        os.close(controller)
        os.close(terminal)
    rows = []
    for tid, (name, cpu_ns, switches) in sorted(after.items()):
        old = before.get(tid, (name, 0, 0))
        rows.append(("main" if tid == process.pid else name, (cpu_ns - old[1]) / 1e9, switches - old[2]))
    server_cpu = sum(cpu for tid, (_, cpu, _) in server_after.items()) - \
        sum(cpu for tid, (_, cpu, _) in server_before.items() if tid in server_after)
    server_wakeups = sum(sw for tid, (_, _, sw) in server_after.items()) - \
        sum(sw for tid, (_, _, sw) in server_before.items() if tid in server_after)
    return (rows, server_cpu / 1e9, server_wakeups, elapsed), None


def peer_commands(song, loop):
    """The peers that are installed, playing song (on without end when loop), and a line for each that is not."""
    openmpt = ["openmpt123", "--quiet"] + (["--repeat", "-1"] if loop else []) + [song]
    xmp = ["xmp", "--quiet", "-d", "pulseaudio"] + (["--loop"] if loop else []) + [song]
    players = []
    for name, command in (("openmpt123", openmpt), ("xmp", xmp)):
        if shutil.which(command[0]):
            players.append((name, command))
        else:
            print(f"  ({name} is not installed: left out)")
    return players


def totals_of(measured):
    """Player CPU %, player wake-ups per s, server CPU %, server wake-ups per s."""
    rows, server_cpu, server_wakeups, elapsed = measured
    return (sum(r[1] for r in rows) / elapsed * 100, sum(r[2] for r in rows) / elapsed, server_cpu / elapsed * 100,
            server_wakeups / elapsed)


def print_comparison(ours, results):
    """The table of players and the ratio of ours to the peer cheapest in total CPU."""
    print(f"  {'player':<12} {'player CPU':>11} {'wake-ups':>9} {'server CPU':>11} {'wake-ups':>9} {'total CPU':>10}")
    totals = {}
    for name, measured in results.items():
        cpu, wakeups, server, server_wakeups = totals[name] = totals_of(measured)
        print(f"  {name:<12} {cpu:>10.3f}% {wakeups:>9.1f} {server:>10.3f}% {server_wakeups:>9.1f} {cpu + server:>9.3f}%")
    peers = {n: t for n, t in totals.items() if n != ours}
    if peers and ours in totals:
        mine = totals[ours]
        best = min(peers, key=lambda n: peers[n][0] + peers[n][2])
        peer = peers[best]
        print(f"  ratio {ours} / cheapest peer ({best}): total CPU {(mine[0] + mine[2]) / (peer[0] + peer[2]):.2f}, "
              f"player CPU {mine[0] / max(peer[0], 1e-9):.2f}, player wake-ups {mine[1] / max(peer[1], 1e-9):.2f}, "
              f"server wake-ups {mine[3] / max(peer[3], 1e-9):.2f}")
    if ours == "xmplay" and ours in totals:
        print(f"  xmplay: {totals[ours][1]:.1f} wake-ups per s in all its threads (target: at most "
              f"{XMPLAY_WAKEUPS_TARGET} while it plays)")


def xmplay_costs(args, pulse):
    """xmplay beside the peers, song by song; False when xmplay itself could not be measured."""
    songs = [os.path.abspath(args.song)] + [os.path.abspath(s) for s in args.xmplay_song]
    for song in songs:
        players = [("xmplay", [os.path.abspath(args.xmplay), "--loops", "0", song])]
        if not args.no_peers:
            players += peer_commands(song, loop=True)
        results = {}
        for name, command in players:
            measured, error = measure(command, pulse, args.settle, args.seconds)
            if error is not None:
                print(f"play cost: {name} {error}")
                if name == "xmplay":
                    return False
                continue
            results[name] = measured
        rows, _, _, elapsed = results["xmplay"]
        print()
        print(f"{os.path.basename(song)}: xmplay's threads over {elapsed:.1f} s after {args.settle:.0f} s "
              f"(CPU as % of one core):")
        for label, cpu, wakeups in rows:
            print(f"  {label:<16} {100 * cpu / elapsed:>9.3f}% {wakeups / elapsed:>9.1f} wake-ups per s")
        print_comparison("xmplay", results)
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--xmsolo")
    parser.add_argument("--song", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets",
                                                        "song.xm"))
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--settle", type=float, default=3.0)
    parser.add_argument("--no-peers", action="store_true")
    parser.add_argument("--xmplay", help="the file player: measured on --song and each --xmplay-song")
    parser.add_argument("--xmplay-song", action="append", default=[], help="a further song for xmplay and the peers")
    args = parser.parse_args()
    if args.xmsolo is None and args.xmplay is None:
        parser.error("--xmsolo or --xmplay is needed")

    players = []
    if args.xmsolo is not None:
        players.append(("xmsolo", [os.path.abspath(args.xmsolo)]))
        if not args.no_peers:
            players += peer_commands(os.path.abspath(args.song), loop=False)

    root = tempfile.mkdtemp(prefix="xmsolo-play-cost-")
    pulse = Pulse(root)
    results = {}
    try:
        if args.xmplay is not None and not xmplay_costs(args, pulse):
            return 1
        for name, command in players:
            measured, error = measure(command, pulse, args.settle, args.seconds)
            if error is not None:
                print(f"play cost: {name} {error}")
                if name == "xmsolo":
                    return 1
                continue
            results[name] = measured
    finally:
        pulse.close()

    if "xmsolo" in results:
        rows, _, _, elapsed = results["xmsolo"]
        print()
        print(f"xmsolo's threads, playing through a pipe-sink sound server, over {elapsed:.1f} s after "
              f"{args.settle:.0f} s:")
        print(f"  {'thread':<16} {'CPU ms per s of audio':>22} {'% of one core':>14} {'wake-ups per s':>15}")
        for label, cpu, wakeups in rows:
            print(f"  {label:<16} {cpu * 1000 / elapsed:>22.3f} {100 * cpu / elapsed:>13.3f}% "
                  f"{wakeups / elapsed:>15.1f}")
        print()
        print("The same song, player by player (CPU as % of one core; wake-ups per s, all threads):")
        print_comparison("xmsolo", results)
    # For scale: what the wake-ups alone cost here, measured with a loop that only sleeps.
    per_wakeup = sleep_cost()
    print(f"  (a thread that only sleeps 5 ms at a time spends {per_wakeup * 1e6:.1f} us of CPU per wake-up here)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
