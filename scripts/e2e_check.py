#!/usr/bin/env python3
"""End-to-end tests of xmsolo on real audio stacks, without a sound card.

A private PulseAudio server plays into a pipe sink clocked by the system clock; what reaches the
pipe is captured and compared sample for sample with xmrender's offline render of the embedded
song. The Linux program reaches the server through SDL2, the Windows program through Wine's
waveform-audio and PulseAudio drivers. Started by scripts/e2e.sh, which builds and installs first.
"""
import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time

RATE = 44100
FRAME_BYTES = 4
END_DELAY_S = 7.0
END_ORDER = 39
PULSE_EXTRA = []
# Bounds on time catch a program that hangs, never a slow one: a loaded machine may delay any step by
# a good part of a second. The times themselves are printed; make bench is where speed is judged.
ESCAPE_BOUND_S = 2.0
END_EARLY_BOUND_S = 2.0
END_LATE_BOUND_S = 5.0
KEY_MODE_WAIT_S = 5.0
# xmplay under Wine: bounds that catch a hang (Wine takes a second or two to start a program).
XMPLAY_PLAY_BOUND_S = 60.0
XMPLAY_START_BOUND_S = 20.0
XMPLAY_QUIT_BOUND_S = 5.0
XMPLAY_KEY_BOUND_S = 5.0
XMPLAY_PLAY_BEFORE_KEY_S = 2.0
XMPLAY_REFERENCE_S = 30.0
STATUS_TAIL_BYTES = 400
# The status line's position, "004/040 014" (order/orders row), which every width of it shows.
STATUS_POSITION = re.compile(rb"\d{3}/\d{3} (?:row )?\d{3}")
# Wine's console in a terminal whose output is not the terminal is this wide, whatever the terminal's
# size; the status line of the song played is longer.
WINE_CONSOLE_COLUMNS = 80


class Results:
    def __init__(self):
        self.passed = 0
        self.failed = 0
        self.skipped = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print(f"  PASS {name}" + (f" ({detail})" if detail else ""), flush=True)
        else:
            self.failed += 1
            print(f"  FAIL {name}" + (f": {detail}" if detail else ""), flush=True)
        return ok

    def report(self, name, figure):
        """A measured figure that is shown, not judged."""
        print(f"  INFO {name}: {figure}", flush=True)

    def skip(self, name, why):
        self.skipped += 1
        print(f"  SKIP {name}: {why}", flush=True)


class Capture:
    """Copies everything the pipe sink writes into a file, from a reader of its own.

    A reader that falls behind lets the pipe fill up; the sink then stalls and catches up in a
    burst that runs the playing stream dry, which would show as silence in the capture. So the
    copy is a separate process at real-time priority where permitted.
    """

    def __init__(self, fifo, path):
        self.path = path
        with open(path, "wb") as out:
            self.process = subprocess.Popen(["cat", fifo], stdout=out, stdin=subprocess.DEVNULL)
        make_realtime(self.process.pid)

    def size(self):
        return os.path.getsize(self.path)

    def segment(self, start, end):
        start -= start % FRAME_BYTES  # the stream is whole frames from its first byte
        with open(self.path, "rb") as f:
            f.seek(start)
            return f.read(max(0, end - start))

    def stop(self):
        # The reader ends when the sound server, the only writer, has gone.
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def make_realtime(pid):
    """Gives a sound server's threads real-time priority, as desktop sessions do, where permitted."""
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            os.sched_setscheduler(int(task), os.SCHED_RR, os.sched_param(5))
    except OSError:
        pass


class Pulse:
    """A PulseAudio server of our own, in a private runtime directory, with a pipe sink only."""

    def __init__(self, root):
        self.runtime = os.path.join(root, "run")
        self.home = os.path.join(root, "home")
        os.makedirs(self.runtime, mode=0o700)
        os.makedirs(self.home, mode=0o700)
        self.fifo = os.path.join(root, "sink.fifo")
        os.mkfifo(self.fifo)
        self.socket = os.path.join(self.runtime, "pulse", "native")
        self.env = dict(os.environ)
        self.env.update(XDG_RUNTIME_DIR=self.runtime, HOME=self.home, PULSE_SERVER="unix:" + self.socket)
        for variable in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "SDL_AUDIODRIVER"):
            self.env.pop(variable, None)
        self.capture = Capture(self.fifo, os.path.join(root, "sink.raw"))
        self.log = open(os.path.join(root, "pulseaudio.log"), "w")
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
             "--disallow-exit", "--use-pid-file=no", "--log-target=stderr"] + PULSE_EXTRA + [
             "-L", f"module-pipe-sink file={self.fifo} sink_name=capture format=s16le rate={RATE} "
                   "channels=2 use_system_clock_for_timing=yes",
             "-L", f"module-native-protocol-unix socket={self.socket} auth-anonymous=1"],
            env=self.env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + 20
        while not os.path.exists(self.socket):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the PulseAudio server did not start; see " + self.log.name)
            time.sleep(0.05)
        subprocess.run(["pactl", "info"], env=self.env, check=True, stdout=subprocess.DEVNULL)
        make_realtime(self.process.pid)

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.capture.stop()
        self.log.close()


def first_sound(pcm):
    """Index of the first frame that is not silent, or None."""
    stripped = len(pcm) - len(pcm.lstrip(b"\0"))
    if stripped == len(pcm):
        return None
    return stripped // FRAME_BYTES


def common_frames(a, b):
    """Number of whole frames at the start of a and b that are equal."""
    n = min(len(a), len(b))
    if a[:n] == b[:n]:
        return n // FRAME_BYTES
    low, high = 0, n  # a[:low] equals b[:low]; a[low:high] differs from b[low:high]
    while high - low > 1:
        middle = (low + high) // 2
        if a[low:middle] == b[low:middle]:
            low = middle
        else:
            high = middle
    return low // FRAME_BYTES


def zero_frames(pcm, frame):
    """Length of the run of silent frames starting at frame."""
    rest = pcm[frame * FRAME_BYTES:]
    return (len(rest) - len(rest.lstrip(b"\0"))) // FRAME_BYTES


def compare_capture(results, name, captured, reference, need_song_frames=None):
    """The capture must be the reference from its first sound on, followed by silence only.

    A sound server whose client ran dry (an underrun) plays silence and then goes on with the data
    where it stopped. Such inserted stretches of silence are counted and reported, however long, as
    a loaded machine makes them; a changed, lost or added sample fails at once. Returns the inserted
    silence in frames, or None when the check failed or could not be made.
    """
    lead_c = first_sound(captured)
    lead_r = first_sound(reference)
    if lead_r is None:
        results.skip(name, "the song is silent, so its sound cannot be aligned")
        return None
    if lead_c is None:
        results.check(name, False, "nothing but silence was captured")
        return None
    a = captured[lead_c * FRAME_BYTES:]
    b = reference[lead_r * FRAME_BYTES:]
    frames_a = len(a) // FRAME_BYTES
    i = j = 0  # frame in the capture, frame in the reference
    gaps = []
    while True:
        same = common_frames(a[i * FRAME_BYTES:], b[j * FRAME_BYTES:])
        i += same
        j += same
        if i >= frames_a:
            break
        silent = zero_frames(a, i)
        if i + silent >= frames_a:
            break  # silence to the end: the program has stopped
        gap = silent - zero_frames(b, j)
        if gap <= 0:
            song = j + lead_r
            results.check(name, False, f"differs from the render at song frame {song} ({song / RATE:.3f} s)")
            return None
        gaps.append((j + lead_r, gap))
        i += gap
    song_frames = j + lead_r  # song frames heard, counted from the song's start
    detail = f"{j} frames equal, {song_frames / RATE:.2f} s of the song, then silence"
    inserted = sum(n for _, n in gaps)
    silence = f"{inserted / RATE:.3f} s in {len(gaps)} underruns" + (
        f" ({', '.join(f'{n} frames at {at / RATE:.2f} s' for at, n in gaps[:5])})" if gaps else "")
    if need_song_frames is not None and song_frames < need_song_frames:
        results.check(name, False, detail + f"; ends before {need_song_frames / RATE:.2f} s; inserted {silence}")
        return None
    results.check(name, True, detail)
    results.report("silence the sound server inserted", silence)
    return inserted


def render_reference(xmrender, seconds):
    out = subprocess.run([xmrender, "-o", "-", "--seconds", f"{seconds:.3f}", "--quiet"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
    return out.stdout


def song_facts(tool):
    facts = {}
    for line in subprocess.run([tool], stdout=subprocess.PIPE, check=True, text=True).stdout.splitlines():
        key, value = line.split()
        facts[key] = int(value)
    return facts


class PtyProgram:
    """A program whose standard input is a pseudo-terminal that is its controlling terminal."""

    def __init__(self, argv, env):
        self.master, self.slave = pty.openpty()
        attributes = termios.tcgetattr(self.slave)
        attributes[3] |= termios.ICANON | termios.ECHO  # a terminal as a shell leaves it
        termios.tcsetattr(self.slave, termios.TCSANOW, attributes)
        self.before = termios.tcgetattr(self.slave)
        slave = self.slave

        def take_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.started = time.monotonic()
        self.process = subprocess.Popen(argv, env=env, stdin=slave, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, preexec_fn=take_terminal)
        self.out = b""
        self.err = b""

    def terminal(self):
        return termios.tcgetattr(self.slave)

    def type(self, data):
        os.write(self.master, data)

    def echoed(self):
        text = b""
        while select.select([self.master], [], [], 0)[0]:
            try:
                chunk = os.read(self.master, 1024)
            except OSError:
                break
            if not chunk:
                break
            text += chunk
        return text

    def wait(self, timeout):
        try:
            self.out, self.err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.out, self.err = self.process.communicate()
            return None
        return self.process.returncode

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        os.close(self.slave)


def key_mode(attributes):
    return not (attributes[3] & termios.ICANON) and not (attributes[3] & termios.ECHO)


def wait_until(condition, seconds):
    """Polls condition until it holds or seconds have passed; whether it held."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def wait_for_sound(pulse, start, seconds):
    """Waits until something other than silence reached the sink after byte start."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if pulse.capture.segment(start, pulse.capture.size()).strip(b"\0"):
            return True
        time.sleep(0.05)
    return False


def linux_tests(results, args, pulse, facts, reference):
    print("Linux: xmsolo through SDL2 and PulseAudio", flush=True)
    env = pulse.env
    end_frame = facts["endOrderFrame"]
    ends_by_itself = facts["songLength"] > END_ORDER and end_frame >= 0
    expected_run = end_frame / RATE + END_DELAY_S if ends_by_itself else None

    # Left alone on a terminal: it plays until 7 s into order 39 and ends by itself.
    start = pulse.capture.size()
    program = PtyProgram([args.xmsolo], env)
    try:
        in_key_mode = wait_until(lambda: key_mode(program.terminal()), KEY_MODE_WAIT_S)
        if ends_by_itself:
            code = program.wait(expected_run + 30)
            run = time.monotonic() - program.started
        else:
            time.sleep(args.fixed_seconds)
            program.type(b"\x1b")
            code = program.wait(5)
            run = None
        time.sleep(1.0)  # what the server still holds reaches the pipe
        captured = pulse.capture.segment(start, pulse.capture.size())
        results.check("terminal in key mode while playing", in_key_mode)
        results.check("exit code 0", code == 0, f"got {code}")
        results.check("no output", program.out == b"" and program.err == b"",
                      (program.out + program.err)[:200].decode(errors="replace"))
        results.check("terminal restored", program.terminal() == program.before)
        if ends_by_itself:
            inserted = compare_capture(results, "captured audio equals the render", captured, reference,
                                       need_song_frames=end_frame + int(END_DELAY_S * RATE))
            # Silence the sound server inserted delays what is heard, and so the end, by as much.
            delay = (inserted or 0) / RATE
            # The position the player counts is the audio the library has taken, which runs ahead of
            # what is heard by as much as the sound server holds (0.7 s was seen), and a loaded machine
            # delays the end further; the bounds catch a player that stops far too early or not at all.
            lead = run - expected_run - delay
            results.check("ends by itself 7 s after order 39 is heard",
                          -END_EARLY_BOUND_S <= lead <= END_LATE_BOUND_S,
                          f"ran {run:.3f} s, expected {expected_run:.3f} s" +
                          (f" + {delay:.3f} s of inserted silence" if delay else "") +
                          f"; {lead:+.3f} s off, within -{END_EARLY_BOUND_S} to +{END_LATE_BOUND_S} s")
            results.report("end after order 39", f"{lead:+.3f} s from 7 s after it is heard")
        else:
            results.skip("ends by itself 7 s after order 39",
                         f"the song has {facts['songLength']} orders, so order {END_ORDER} never plays")
            compare_capture(results, "captured audio equals the render", captured, reference)
    finally:
        program.close()

    # Keys that are not Escape, then Escape through the terminal; Escape again in four more runs.
    # Ending takes up to 10 ms until the control loop looks, 10 ms for the stop handshake and a few
    # for the rest, about 25 ms in all on an idle machine; the figures are printed, and only a run
    # that does not end within seconds fails.
    latencies = []
    for run in range(5):
        program = PtyProgram([args.xmsolo], env)
        try:
            start = pulse.capture.size()
            if run == 0:
                sounding = wait_for_sound(pulse, start, 5) or first_sound(reference) is None
                wait_until(lambda: key_mode(program.terminal()), KEY_MODE_WAIT_S)
                time.sleep(0.5)
                for keys in (b"\x1b[A", b"\x1bOP", b"\x1b[15~", b"\x1b[1;5C", b"q", b"\x1bx", b" \r\n"):
                    program.type(keys)
                    time.sleep(0.15)
                time.sleep(0.5)
                still_running = program.process.poll() is None
                echo = program.echoed()
            else:
                time.sleep(1.5)
                wait_until(lambda: key_mode(program.terminal()), KEY_MODE_WAIT_S)
            pressed = time.monotonic()
            program.type(b"\x1b")
            code = program.wait(5)
            latencies.append(time.monotonic() - pressed if code is not None else float("inf"))
            if run == 0:
                results.check("sound reaches the sink", sounding)
                results.check("arrow, function and other keys do not end it", still_running)
                results.check("typed keys are not echoed", echo == b"", repr(echo[:40]))
            results.check(f"exit code 0 after Escape (run {run + 1})", code == 0, f"got {code}")
            results.check(f"terminal restored after Escape (run {run + 1})", program.terminal() == program.before)
            results.check(f"no output (run {run + 1})", program.out == b"" and program.err == b"")
        finally:
            program.close()
    figures = ", ".join(f"{x * 1000:.1f}" for x in latencies) + " ms"
    results.check(f"Escape ends it within {ESCAPE_BOUND_S:.0f} s (5 runs)", max(latencies) <= ESCAPE_BOUND_S, figures)
    results.report("Escape latency", f"{figures}; slowest {max(latencies) * 1000:.1f} ms")

    # Interrupt and termination signals end it like Escape.
    for name, number in (("SIGINT", signal.SIGINT), ("SIGTERM", signal.SIGTERM)):
        program = PtyProgram([args.xmsolo], env)
        try:
            time.sleep(1.5)
            program.process.send_signal(number)
            sent = time.monotonic()
            code = program.wait(5)
            results.check(f"{name} ends it with exit code 0", code == 0,
                          f"got {code} after {(time.monotonic() - sent) * 1000:.0f} ms")
            results.check(f"terminal restored after {name}", program.terminal() == program.before)
        finally:
            program.close()

    # Standard input that is not a terminal: an Escape byte ends it; end of input does not, and
    # costs no processor time while it waits.
    process = subprocess.Popen([args.xmsolo], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    try:
        time.sleep(1.0)
        process.stdin.write(b"abc\x1b")
        process.stdin.flush()
        out, err = process.communicate(timeout=5)
        results.check("Escape byte on a pipe ends it with exit code 0", process.returncode == 0,
                      f"got {process.returncode}")
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        results.check("Escape byte on a pipe ends it with exit code 0", False, "still running after 5 s")

    process = subprocess.Popen([args.xmsolo], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    try:
        time.sleep(1.0)
        before = cpu_seconds(process.pid)
        time.sleep(3.0)
        used = cpu_seconds(process.pid) - before
        running = process.poll() is None
        process.send_signal(signal.SIGTERM)
        process.communicate(timeout=5)
        results.check("end of input leaves it playing", running)
        # Rendering takes a few per cent of one core; a polling loop that never sleeps takes all of it.
        results.check("no busy waiting after end of input", used < 1.0, f"{used:.2f} s of CPU in 3 s")
        results.check("exit code 0 after SIGTERM with input closed", process.returncode == 0)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        results.check("exit code 0 after SIGTERM with input closed", False, "still running")

    # No device: the open fails, nothing plays, and only Escape ends it, silently and with code 0.
    env_without = dict(env)
    env_without.update(PULSE_SERVER="unix:/nonexistent/pulse/native", SDL_AUDIODRIVER="pulseaudio")
    program = PtyProgram([args.xmsolo], env_without)
    try:
        start = pulse.capture.size()
        time.sleep(2.0)
        running = program.process.poll() is None
        program.type(b"\x1b")
        code = program.wait(5)
        time.sleep(0.3)
        results.check("without a device it waits for Escape", running)
        results.check("without a device: exit code 0, no output", code == 0 and program.out == b""
                      and program.err == b"", f"code {code}, {len(program.err)} bytes on stderr")
        results.check("without a device nothing is played",
                      not pulse.capture.segment(start, pulse.capture.size()).strip(b"\0"))
    finally:
        program.close()


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


def wine_tests(results, args, pulse, facts, reference, root):
    # Wine's audio driver feeds the sound server from a timer thread in 10 ms steps with little
    # ahead; on a loaded machine it runs dry now and then, and the server plays silence meanwhile
    # (counted and reported by compare_capture, like every underrun).
    print("Windows build under Wine: winmm through Wine's PulseAudio driver", flush=True)
    wine = args.wine
    env = dict(pulse.env)
    env.update(WINEPREFIX=os.path.join(root, "wineprefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    wineserver = shutil.which("wineserver") or "/usr/lib/wine/wineserver64"

    def run_wine(argv, timeout):
        return subprocess.run([wine] + argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout)

    try:
        run_wine(["wineboot", "-i"], 300)
        run_wine(["reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Audio", "/d", "pulse", "/f"], 60)
        if args.only == "xmplay":
            xmplay_wine_tests(results, args, pulse, env, root)
            return

        end_frame = facts["endOrderFrame"]
        ends_by_itself = facts["songLength"] > END_ORDER and end_frame >= 0
        expected_run = end_frame / RATE + END_DELAY_S if ends_by_itself else None

        start = pulse.capture.size()
        began = time.monotonic()
        process = subprocess.Popen([wine, args.xmsolo_exe], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if ends_by_itself:
            try:
                process.communicate(timeout=expected_run + 60)
            except subprocess.TimeoutExpired:
                process.kill()
                process.communicate()
            run = time.monotonic() - began
            results.check("exit code 0 when it ends by itself", process.returncode == 0,
                          f"got {process.returncode} after {run:.2f} s, expected about {expected_run:.2f} s")
            time.sleep(1.0)
            compare_capture(results, "captured audio equals the render",
                            pulse.capture.segment(start, pulse.capture.size()), reference,
                            need_song_frames=end_frame + int(END_DELAY_S * RATE))
        else:
            time.sleep(args.fixed_seconds + 2)
            run_wine([args.send_escape_exe], 30)
            try:
                process.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.communicate()
            time.sleep(1.0)
            results.check("exit code 0", process.returncode == 0, f"got {process.returncode}")
            compare_capture(results, "captured audio equals the render",
                            pulse.capture.segment(start, pulse.capture.size()), reference)

        # Escape pressed for 200 ms through the system's input queue.
        start = pulse.capture.size()
        process = subprocess.Popen([wine, args.xmsolo_exe], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        sounding = wait_for_sound(pulse, start, 20) or first_sound(reference) is None
        time.sleep(1.0)
        running = process.poll() is None
        pressed = time.monotonic()
        helper = run_wine([args.send_escape_exe], 30)
        try:
            process.communicate(timeout=10)
            latency = time.monotonic() - pressed
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            latency = None
        results.check("sound reaches the sink", sounding)
        results.check("plays until Escape", running)
        results.check("the helper pressed Escape", helper.returncode == 0, f"got {helper.returncode}")
        results.check("Escape ends it with exit code 0", latency is not None and process.returncode == 0,
                      f"exit code {process.returncode}" + (f" {latency:.2f} s after the helper started"
                                                            if latency is not None else ", still running"))
        if args.xmplay_exe:
            xmplay_wine_tests(results, args, pulse, env, root)
    finally:
        subprocess.run([wineserver, "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class StatusReader:
    """Collects what a running program writes to standard error, without blocking."""

    def __init__(self, program):
        self.stream = program.process.stderr
        os.set_blocking(self.stream.fileno(), False)
        self.seen = bytearray()

    def has(self, *texts):
        """Whether one of the latest status lines holds all of texts."""
        return any(all(text in line for text in texts) for line in self.lines())

    def lines(self):
        """The latest lines written, read as far as there is output."""
        chunk = self.stream.read()
        if chunk:
            self.seen.extend(chunk)
        return bytes(self.seen[-STATUS_TAIL_BYTES:]).replace(b"\n", b"\r").split(b"\r")

    def shown(self):
        """Whether a status line is there: its position field (order/orders row) in any of its forms."""
        return any(STATUS_POSITION.search(line) for line in self.lines())

    def tail(self):
        return bytes(self.seen[-STATUS_TAIL_BYTES:])


def xmplay_wine_tests(results, args, pulse, env, root):
    """xmplay.exe in Wine's console: a whole file as xmrender renders it, and the keys.

    Keys reach it as they reach any console program run from a terminal: typed into the terminal, which
    Wine's console turns into key events (with a lone Escape byte as the Escape key, the cursor keys'
    sequences as those keys and Ctrl+C as the console's interrupt).
    """
    print("Windows build under Wine: xmplay.exe, the file player, in Wine's console", flush=True)
    wine = args.wine
    short_song = os.path.join(root, "short.xm")
    subprocess.run([args.short_song, short_song], check=True)
    short_reference = subprocess.run([args.xmrender, "-o", "-", "--quiet", short_song], stdout=subprocess.PIPE,
                                     check=True).stdout
    long_reference = subprocess.run([args.xmrender, "-o", "-", "--quiet", "--seconds", str(XMPLAY_REFERENCE_S),
                                     args.xmplay_song], stdout=subprocess.PIPE, check=True).stdout

    # Standard input that is not a console: no keys, no status line; the file plays through to its end.
    start = pulse.capture.size()
    began = time.monotonic()
    try:
        run = subprocess.run([wine, args.xmplay_exe, short_song], env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=XMPLAY_PLAY_BOUND_S)
        code, err = run.returncode, run.stderr
    except subprocess.TimeoutExpired as timeout:
        code, err = None, timeout.stderr or b""
    took = time.monotonic() - began
    results.check("a file plays through to its end with exit code 0", code == 0,
                  f"exit {code} after {took:.2f} s for a {len(short_reference) / FRAME_BYTES / RATE:.2f} s song")
    # Standard error is in text mode on Windows: a line ends in CR LF, and any other CR is a status line.
    lines = err.decode(errors="replace").splitlines()
    results.check("not a console: one summary line, no status line",
                  len(lines) == 1 and lines[0].startswith(f"xmplay: {short_song}: ")
                  and b"\r" not in err.replace(b"\r\n", b"\n"), repr(err[-300:]))
    wait_until(lambda: pulse.capture.size() - start >= len(short_reference) + RATE * FRAME_BYTES, XMPLAY_START_BOUND_S)
    compare_capture(results, "captured audio equals xmrender's render of the file",
                    pulse.capture.segment(start, pulse.capture.size()), short_reference,
                    need_song_frames=len(short_reference) // FRAME_BYTES)

    name = os.path.basename(args.xmplay_song).encode()

    def start_in_console():
        """The song playing with its status line in a terminal, or None when it did not get that far."""
        program = PtyProgram([wine, args.xmplay_exe, args.xmplay_song], env)
        status = StatusReader(program)
        if not wait_until(lambda: status.shown() or program.process.poll() is not None,
                          XMPLAY_START_BOUND_S) or program.process.poll() is not None:
            program.close()
            return None, status
        return program, status

    # q and Escape typed in the terminal end it; what was heard until then is the render's start.
    for key_name, key in (("q", b"q"), ("Escape", b"\x1b")):
        start = pulse.capture.size()
        program, status = start_in_console()
        if program is None:
            results.check(f"{key_name} quits", False, f"no status line in {XMPLAY_START_BOUND_S} s: {status.tail()!r}")
            continue
        try:
            time.sleep(XMPLAY_PLAY_BEFORE_KEY_S)
            running = program.process.poll() is None
            pressed = time.monotonic()
            program.type(key)
            # The end of the process, not of its output: Wine's own processes may hold the pipes a while.
            wait_until(lambda: program.process.poll() is not None, XMPLAY_QUIT_BOUND_S)
            took = time.monotonic() - pressed
            code = program.wait(XMPLAY_QUIT_BOUND_S)
            restored = program.terminal() == program.before
            results.check(f"{key_name} quits with exit code 0 and the terminal restored",
                          running and code == 0 and restored,
                          f"running before: {running}, exit {code} after {took:.2f} s, terminal "
                          f"{'restored' if restored else 'left changed'}")
            results.report(f"{key_name} to exit", f"{took * 1000:.0f} ms")
            if key == b"q":
                # A line as wide as the console would wrap, and the carriage return would no longer
                # rewrite it.
                lines = [line for line in (bytes(status.seen) + program.err).replace(b"\n", b"\r").split(b"\r")
                         if STATUS_POSITION.search(line)]
                widest = max((len(line) for line in lines), default=0)
                results.check(f"the status line is cut to the console's {WINE_CONSOLE_COLUMNS} columns",
                              len(lines) > 0 and widest < WINE_CONSOLE_COLUMNS,
                              f"{len(lines)} lines, the widest {widest} characters")
                time.sleep(1.0)  # what the server still holds reaches the pipe
                compare_capture(results, "captured audio up to q equals xmrender's render",
                                pulse.capture.segment(start, pulse.capture.size()), long_reference)
        finally:
            program.close()

    # Up moves to the next order, Ctrl+C ends it. (At the console's 80 columns a song of many channels
    # gets the compact status line, which has no volume field; minus is checked in the audio on Linux.)
    program, status = start_in_console()
    if program is None:
        results.check("up arrow and Ctrl+C", False, f"no status line: {status.tail()!r}")
    else:
        try:
            program.type(b"\x1b[A")
            moved = wait_until(lambda: status.has(b"001/"), XMPLAY_KEY_BOUND_S)
            results.check("up arrow: the status line shows the next order", moved, repr(status.tail()))
            program.type(b"\x03")
            code = program.wait(XMPLAY_QUIT_BOUND_S)
            results.check("Ctrl+C quits with exit code 0 and the terminal restored",
                          code == 0 and program.terminal() == program.before, f"exit {code}")
        finally:
            program.close()

    # A file that is not there: its message and exit code 1.
    missing = os.path.join(root, "missing.xm")
    try:
        run = subprocess.run([wine, args.xmplay_exe, missing], env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=XMPLAY_PLAY_BOUND_S)
        code, err = run.returncode, run.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired:
        code, err = None, "still running"
    results.check("a missing file: its message and exit code 1",
                  code == 1 and err.startswith(f"xmplay: {missing}: "), f"exit {code}, stderr {err.strip()!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--xmsolo", required=True, help="the Linux program")
    parser.add_argument("--xmrender", required=True)
    parser.add_argument("--song-facts", required=True)
    parser.add_argument("--xmsolo-exe", help="the 64-bit Windows program, for the Wine tests")
    parser.add_argument("--send-escape-exe", help="the Windows Escape helper")
    parser.add_argument("--xmplay-exe", help="the 64-bit Windows file player, for the Wine tests")
    parser.add_argument("--short-song", help="the tool that writes a short XM file (tests/e2e/short_song)")
    parser.add_argument("--xmplay-song", default=os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "assets",
                                                                           "song.xm")),
                        help="the XM file xmplay.exe plays while keys are typed")
    parser.add_argument("--wine", default="wine64")
    parser.add_argument("--fixed-seconds", type=float, default=12.0,
                        help="how long to play a song that never reaches order 39")
    parser.add_argument("--only", choices=["linux", "wine", "xmplay"],
                        help="only the Linux tests, the Wine tests, or only xmplay's Wine tests")
    args = parser.parse_args()

    facts = song_facts(args.song_facts)
    print(f"song: {facts['songLength']} orders, order {END_ORDER} from frame {facts['endOrderFrame']}", flush=True)
    if facts["songLength"] > END_ORDER and facts["endOrderFrame"] >= 0:
        seconds = facts["endOrderFrame"] / RATE + END_DELAY_S + 5
    else:
        seconds = args.fixed_seconds + 10
    reference = render_reference(args.xmrender, seconds)
    # The test reports the times of the programs it runs to the millisecond: it must not itself wait
    # for a processor meanwhile. The programs it starts get ordinary scheduling again.
    try:
        os.sched_setscheduler(0, os.SCHED_FIFO | os.SCHED_RESET_ON_FORK, os.sched_param(1))
    except OSError:
        pass

    results = Results()
    root = tempfile.mkdtemp(prefix="xmsolo-e2e-")
    pulse = None
    try:
        pulse = Pulse(root)
        if args.only in (None, "linux"):
            linux_tests(results, args, pulse, facts, reference)
        if args.only in (None, "wine", "xmplay"):
            if args.xmsolo_exe and args.send_escape_exe:
                wine_tests(results, args, pulse, facts, reference, root)
            else:
                results.check("Wine tests", False, "no Windows program given")
    finally:
        if pulse is not None:
            pulse.close()
        if results.failed == 0:
            shutil.rmtree(root, ignore_errors=True)
        else:
            print(f"e2e: kept {root} for inspection", flush=True)
    print(f"e2e: {results.passed} passed, {results.failed} failed, {results.skipped} skipped", flush=True)
    return 1 if results.failed else 0


if __name__ == "__main__":
    sys.exit(main())
