#!/usr/bin/env python3
"""The player's own cost while it plays: CPU time per second of audio and wake-ups per second.

xmsolo plays into a private PulseAudio server with a pipe sink (the server of the end-to-end tests,
clocked by the system clock, so no sound card is needed), with a terminal on its standard input as
when a user starts it. After a settling time, every thread of the process is measured over a
window: CPU time from /proc/<pid>/task/<tid>/schedstat (nanoseconds) and wake-ups as voluntary plus
involuntary context switches from /proc/<pid>/task/<tid>/status. The sound server's own cost is not
counted; the audio library's thread inside xmsolo is.

Usage: bench/play_cost.py --xmsolo PATH [--seconds 30] [--settle 3]
"""
import argparse
import os
import pty
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from e2e_check import Pulse  # noqa: E402  the end-to-end tests' private sound server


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--xmsolo", required=True)
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--settle", type=float, default=3.0)
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="xmsolo-play-cost-")
    pulse = Pulse(root)
    controller, terminal = pty.openpty()
    process = None
    try:
        process = subprocess.Popen([os.path.abspath(args.xmsolo)], env=pulse.env, stdin=terminal,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        time.sleep(args.settle)
        if process.poll() is not None:
            print(f"play cost: xmsolo ended early (exit code {process.returncode})")
            return 1
        before = threads(process.pid)
        start = time.monotonic()
        time.sleep(args.seconds)
        after = threads(process.pid)
        elapsed = time.monotonic() - start
        if process.poll() is not None:
            print("play cost: xmsolo ended during the measurement (a song shorter than the window?)")
            return 1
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
        pulse.close()

    rows = []
    for tid, (name, cpu_ns, switches) in sorted(after.items()):
        old = before.get(tid, (name, 0, 0))
        rows.append((tid, name, (cpu_ns - old[1]) / 1e9, switches - old[2]))
    total_cpu = sum(r[2] for r in rows)
    total_wakeups = sum(r[3] for r in rows)
    print(f"xmsolo playing through a pipe-sink sound server, measured over {elapsed:.1f} s of playback "
          f"after {args.settle:.0f} s:")
    print(f"  {'thread':<16} {'CPU ms per s of audio':>22} {'% of one core':>14} {'wake-ups per s':>15}")
    for tid, name, cpu, wakeups in rows:
        label = "main" if tid == process.pid else name
        print(f"  {label:<16} {cpu * 1000 / elapsed:>22.3f} {100 * cpu / elapsed:>13.3f}% {wakeups / elapsed:>15.1f}")
    print(f"  {'all threads':<16} {total_cpu * 1000 / elapsed:>22.3f} {100 * total_cpu / elapsed:>13.3f}% "
          f"{total_wakeups / elapsed:>15.1f}")
    # For scale: what the wake-ups alone cost here, measured with a loop that only sleeps.
    per_wakeup = sleep_cost()
    print(f"  (a thread that only sleeps 5 ms at a time spends {per_wakeup * 1e6:.1f} us of CPU per wake-up here; "
          f"{total_wakeups / elapsed:.0f} wake-ups per s would cost {100 * per_wakeup * total_wakeups / elapsed:.3f}% "
          f"of one core by themselves)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
