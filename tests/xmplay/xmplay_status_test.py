#!/usr/bin/env python3
"""xmplay's status line as a terminal shows it: the program runs in a tmux pane of a set size, its sound
goes to a private PulseAudio server with a pipe sink (the helpers of the end-to-end tests), and the
pane's screen is captured while it plays.

- order, row and elapsed time advance with the wall clock at the song's own pace (rows from the file,
  speed and BPM from the line), the elapsed time agrees with the order and row heard, and the total
  is the length of xmrender's render of one pass;
- with --loops 3 the elapsed time is that of the pass heard, never beyond the total, and the pass is
  told (2/3, then 3/3); the summary line after the end says the same;
- one cell per channel, as wide as the pane allows, a muted channel marked, sound shown while it plays
  and none while paused; in a narrow pane the line still fits one row without the channels, and they
  come back when the pane is widened;
- at 80 columns a 32-channel song shows all 32 channels, one column each, beside 20 columns of its name,
  and pausing moves nothing on the line;
- q ends playback with exit 0 and the terminal's settings as they were;
- --pattern shows the pattern rows around the one heard, marked as on the status line, and v toggles it;
- stopped with Ctrl+Z from an interactive shell and continued with fg, the program takes its keys
  again at once (q without Enter ends it) and leaves the terminal as it was.
Exits 77 (skipped) without tmux, PulseAudio or the corpus song.
"""
import argparse
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from e2e_check import FRAME_BYTES, RATE, Pulse, Results, wait_until  # noqa: E402

SKIPPED = 77
TIMING_SONG = "openmpt-tests/ArpSlide.xm"  # three orders, 7.2 s, two channels
LOOP_SONG = "libxmp-tests/ft2_instrument_memory_default.xm"  # one order, 3.1 s, four channels
ROWS = 6
WIDE = 220
NARROW = 40
EIGHTY = 80
PATTERN_ROWS = 12  # room for the pattern view's seven rows above the status line
WIDE_SONG = "debian/ri-li-data__jeu2.xm"  # 32 channels
START_BOUND_S = 10.0   # bounds that only catch a hang
END_BOUND_S = 30.0
SAMPLE_GAP_S = 1.0
# A line is at most one refresh (250 ms) old when captured, and capturing takes its own time.
PACE_TOLERANCE_S = 0.45
SECONDS_PER_ROW_TICK = 2.5  # a tick lasts 2.5 / BPM seconds

# The line in its wide form: names, position, time, tempo, volume, channels, then the state.
STATUS = re.compile(rb"(?P<order>\d{3})/(?P<length>\d{3}) row (?P<row>\d{3})  (?P<elapsed> *\d+:\d\d)/(?P<total>\d+:\d\d|\?:\?\?)"
                    rb"  speed +(?P<speed>\d+) bpm +(?P<bpm>\d+)  vol +\d+%(?:  (?P<channels>[.:\-=+*#@m ute]+?))?"
                    rb"(?P<flags>(?:  \[paused\])?(?: {1,2}\[loop\])?)(?: {1,2}pass (?P<pass>\d+)(?:/(?P<passes>\d+))?)?$")
# The compact form a narrow terminal gets: the song's name, position, time, one column per channel, P or L.
COMPACT = re.compile(rb"^(?P<name>.+?) (?P<order>\d{3})/(?P<length>\d{3}) (?P<row>\d{3}) (?P<elapsed> *\d+:\d\d)/"
                     rb"(?P<total>\d+:\d\d|\?:\?\?)(?: (?P<channels>[.:\-=+*#@m]+))?(?: (?P<state>[PL]))?$")


def seconds(clock):
    minutes, secs = clock.split(b":")
    return int(minutes) * 60 + int(secs)


def row_starts(path):
    """Seconds from the song's start at which each (order, row) of one pass begins, read from the XM
    file itself: orders, patterns, speed and BPM commands, position jumps and pattern breaks (not
    pattern loops or delays: None for a song that has them)."""
    data = open(path, "rb").read()
    header_size, length, _, channels, patterns, _, _, speed, bpm = struct.unpack_from("<IHHHHHHHH", data, 60)
    orders = data[80:80 + length]
    offset = 60 + header_size
    commands = []  # per pattern, per row: {effect: parameter} of the effects followed here
    for _ in range(patterns):
        pattern_header, _, count, packed = struct.unpack_from("<IBHH", data, offset)
        cells = data[offset + pattern_header:offset + pattern_header + packed]
        offset += pattern_header + packed
        rows = [{} for _ in range(count)]
        at = 0
        for row in range(count if packed else 0):
            for _ in range(channels):
                flags = cells[at]
                if flags & 0x80:
                    at += 1
                    fields = [0] * 5
                    for i in range(5):
                        if flags & (1 << i):
                            fields[i] = cells[at]
                            at += 1
                else:
                    fields = list(cells[at:at + 5])
                    at += 5
                effect, param = fields[3], fields[4]
                if effect == 0x0E and param >> 4 in (0x6, 0xE):
                    return None
                if effect in (0x0B, 0x0D, 0x0F):
                    rows[row][effect] = param
        commands.append(rows)
    starts = {}
    order, row, clock = 0, 0, 0.0
    while order < len(orders) and (order, row) not in starts:
        pattern = orders[order]
        rows = commands[pattern] if pattern < len(commands) else [{}] * 64
        starts[(order, row)] = clock
        here = rows[row]
        if 0x0F in here and here[0x0F]:
            if here[0x0F] < 0x20:
                speed = here[0x0F]
            else:
                bpm = here[0x0F]
        clock += speed * SECONDS_PER_ROW_TICK / bpm
        if 0x0B in here or 0x0D in here:
            order = here.get(0x0B, order + 1)
            row = (here[0x0D] >> 4) * 10 + (here[0x0D] & 0x0F) if 0x0D in here else 0
        elif row + 1 < len(rows):
            row += 1
        else:
            order, row = order + 1, 0
    starts["end"] = clock
    return starts


class Pane:
    """A program in a tmux pane of its own server, started from a shell that keeps the terminal's settings
    before and after it and its exit code."""

    def __init__(self, root, name, argv, env, columns, job_control=False, rows=ROWS):
        self.socket = os.path.join(root, name + ".tmux")
        self.files = {k: os.path.join(root, f"{name}.{k}") for k in ("before", "after", "code")}
        script = (f"stty -g > {self.files['before']}; {shlex.join(argv)}; code=$?; stty -g > {self.files['after']}; "
                  f"echo $code > {self.files['code']}")
        self.env = env
        size = ["-x", str(columns), "-y", str(rows)]
        if job_control:
            # Typed into an interactive shell, as a user starts it: Ctrl+Z stops the job and gives the
            # shell the terminal, fg continues it. The parentheses keep the whole line one job.
            self.tmux("-f", "/dev/null", "new-session", "-d", *size, "bash", "--norc", "--noprofile", "-i")
            self.keys(f"( {script} )", "Enter")
        else:
            self.tmux("-f", "/dev/null", "new-session", "-d", *size, "sh", "-c", script + "; sleep 600")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket] + list(args), env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, check=True).stdout

    def screen(self):
        return self.tmux("capture-pane", "-p").rstrip(b"\n").split(b"\n")

    def status(self):
        """The parsed status line on the screen (a dict of its fields), or None."""
        for line in self.screen():
            found = STATUS.search(line.rstrip()) or COMPACT.search(line.rstrip())
            if found:
                fields = {"flags": b"", "pass": None, "passes": None, "speed": None, "bpm": None, "state": None,
                          "name": None}
                fields.update(found.groupdict())
                return fields, line.rstrip()
        return None

    def keys(self, *keys):
        self.tmux("send-keys", *keys)

    def ended(self):
        return os.path.exists(self.files["code"]) and os.path.getsize(self.files["code"]) > 0

    def read(self, key):
        with open(self.files[key]) as f:
            return f.read().strip()

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def wait_status(pane, condition=lambda s: True):
    found = []

    def seen():
        status = pane.status()
        if status is not None and condition(status[0]):
            found.append(status)
            return True
        return False

    wait_until(seen, START_BOUND_S)
    return found[-1] if found else None


def check_quit(results, pane, name):
    pane.keys("q")
    ended = wait_until(pane.ended, END_BOUND_S)
    results.check(f"{name}: q ends with exit 0 and the terminal as it was",
                  ended and pane.read("code") == "0" and pane.read("before") == pane.read("after"),
                  f"ended {ended}, exit {pane.read('code') if ended else '-'}")


def terminal_settings(pane):
    tty = pane.tmux("display-message", "-p", "#{pane_tty}").decode().strip()
    with open(tty) as terminal:
        return subprocess.run(["stty", "-g"], stdin=terminal, stdout=subprocess.PIPE, check=True).stdout.decode().strip()


def check_stop(results, args, pulse, root, song):
    pane = Pane(root, "stop", [args.xmplay, "--loops", "5", song], pulse.env, WIDE, job_control=True)
    try:
        playing = wait_status(pane) is not None
        before = pane.read("before") if playing else ""
        results.check("playing: the terminal is in key mode", playing and terminal_settings(pane) != before)
        pane.keys("C-z")
        # The shell's line editor takes the terminal over while the job is stopped.
        stopped = wait_until(lambda: b"Stopped" in b"".join(pane.screen()), START_BOUND_S)
        results.check("stopped with Ctrl+Z: the shell has the terminal", stopped)
        pane.keys("fg", "Enter")
        again = wait_until(lambda: terminal_settings(pane) != before, START_BOUND_S)
        results.check("continued with fg: key mode again", again)
        check_quit(results, pane, "continued")
    finally:
        pane.close()


def check_timing(results, args, pulse, root, song, pass_frames):
    starts = row_starts(song)
    pane = Pane(root, "timing", [args.xmplay, song], pulse.env, WIDE)
    try:
        first = wait_status(pane, lambda s: int(s["row"]) > 0 or int(s["order"]) > 0)
        if first is None:
            results.check("a status line while playing", False, repr(pane.screen()))
            return
        samples = []
        for _ in range(3):
            status = pane.status()
            if status is not None:
                samples.append((time.monotonic(), status[0]))
            time.sleep(SAMPLE_GAP_S)
        total = int(pass_frames) // RATE
        results.check("the total is one pass of the render", all(seconds(s["total"]) == total for _, s in samples),
                      f"shown {[s['total'].decode() for _, s in samples]}, render {pass_frames / RATE:.3f} s")
        if starts is None:
            results.skip("pace", "the song changes its tempo or jumps")
            check_quit(results, pane, "timing")
            return
        tempo = {(int(s["speed"]), int(s["bpm"])) for _, s in samples}
        times = sorted(starts.values())
        row_s = max(b - a for a, b in zip(times, times[1:]))
        results.report("the song read from its file", f"{len(starts) - 1} rows, {starts['end']:.3f} s")

        def song_time(s):
            return starts[(int(s["order"]), int(s["row"]))]

        for (t0, a), (t1, b) in zip(samples, samples[1:]):
            moved, waited = song_time(b) - song_time(a), t1 - t0
            results.check("order and row advance at the song's pace", abs(moved - waited) <= PACE_TOLERANCE_S,
                          f"{a['order'].decode()}/{a['row'].decode()} -> {b['order'].decode()}/{b['row'].decode()}: "
                          f"{moved:.2f} s of song in {waited:.2f} s at speed/BPM {tempo}")
        agree = all(-row_s < song_time(s) - seconds(s["elapsed"]) < 1 for _, s in samples)
        results.check("the elapsed time is that of the order and row heard", agree,
                      repr([(s["order"], s["row"], s["elapsed"]) for _, s in samples]))
        check_quit(results, pane, "timing")
    finally:
        pane.close()


def check_loops(results, args, pulse, root, song, pass_frames):
    total = int(pass_frames) // RATE
    pane = Pane(root, "loops", [args.xmplay, "--loops", "3", song], pulse.env, WIDE)
    seen = []
    try:
        def record():
            status = pane.status()
            if status is not None:
                seen.append(status[0])
            return pane.ended()

        wait_until(record, END_BOUND_S)
        passes = [(s["pass"], s["passes"]) for s in seen]
        results.check("--loops 3: the pass is told, 1/3 to 3/3",
                      all((str(n).encode(), b"3") in passes for n in (1, 2, 3)), repr(sorted(set(passes))))
        beyond = [s["elapsed"] for s in seen if seconds(s["elapsed"]) > total]
        results.check("--loops 3: the elapsed time stays within the total", not beyond and seen,
                      f"total {total} s; beyond it {beyond!r}")
        code = pane.read("code") if pane.ended() else None
        summary = b"\n".join(pane.screen())
        results.check("--loops 3: ends by itself, exit 0, the last pass in its summary",
                      code == "0" and b"pass 3/3" in summary, repr(summary[-300:]))
    finally:
        pane.close()


def check_channels(results, args, pulse, root, song, channels):
    pane = Pane(root, "channels", [args.xmplay, "--mute", "2", song], pulse.env, WIDE)
    try:
        playing = wait_status(pane, lambda s: s["channels"] is not None and re.search(rb"[:\-=+*#@]", s["channels"]))
        if playing is None:
            results.check("channel cells with sound", False, repr(pane.screen()))
            return
        cells = playing[0]["channels"].split(b" ")
        results.check("one cell per channel in a wide pane, the muted one marked",
                      len(cells) == channels and len({len(c) for c in cells}) == 1 and len(cells[0]) > 1
                      and cells[1].startswith(b"mu") and all(not c.startswith(b"m") for c in cells[:1] + cells[2:]),
                      repr(playing[1]))
        pane.keys("Space")
        quiet = wait_status(pane, lambda s: b"[paused]" in s["flags"] and s["channels"] is not None
                            and not re.search(rb"[:\-=+*#@]", s["channels"]))
        results.check("paused: every channel silent", quiet is not None, repr(pane.screen()))
        pane.keys("Space")
        pane.tmux("resize-window", "-x", str(NARROW))
        narrow = wait_status(pane, lambda s: b"[paused]" not in s["flags"] and s["channels"] is None)
        screen = pane.screen()
        results.check(f"{NARROW} columns: the compact line fits one row, without the channels",
                      narrow is not None and len(narrow[1]) < NARROW and
                      sum(1 for line in screen if line.strip()) == 1, repr(screen))
        pane.tmux("resize-window", "-x", str(WIDE))
        wide = wait_status(pane, lambda s: s["channels"] is not None)
        results.check("widened again: the channels come back", wide is not None, repr(pane.screen()))
        check_quit(results, pane, "channels")
    finally:
        pane.close()


def check_pattern_view(results, args, pulse, root, song):
    """--pattern shows the rows around the one heard above the status line, that row marked with '>' and
    the same number as the line's row; v hides the view and shows it again."""
    pane = Pane(root, "pattern", [args.xmplay, "--pattern", "--loops", "5", song], pulse.env, WIDE, rows=PATTERN_ROWS)
    marked = re.compile(rb"^>(\d{3})\|")
    try:
        def agrees():
            screen = pane.screen()
            status = pane.status()
            rows = [int(m.group(1)) for m in (marked.match(line) for line in screen) if m]
            return status is not None and rows == [int(status[0]["row"])] and \
                sum(1 for line in screen if re.match(rb"^[ >]\d{3}\|", line)) >= 4
        shown = wait_until(agrees, START_BOUND_S)
        results.check("--pattern: the rows around the one heard, that row marked as on the status line", shown,
                      repr(pane.screen()))
        pane.keys("v")
        hidden = wait_until(lambda: not any(marked.match(line) for line in pane.screen()) and pane.status() is not None,
                            START_BOUND_S)
        results.check("v hides the pattern view", hidden, repr(pane.screen()))
        pane.keys("v")
        again = wait_until(agrees, START_BOUND_S)
        results.check("v shows it again", again, repr(pane.screen()))
        check_quit(results, pane, "pattern view")
    finally:
        pane.close()


def check_eighty_columns(results, args, pulse, root, song):
    info = subprocess.run([args.xmplay, "--info", song], stdout=subprocess.PIPE, check=True).stdout
    name = re.search(rb"Name: +(.*)", info).group(1).rstrip()
    pane = Pane(root, "eighty", [args.xmplay, "--mute", "32", song], pulse.env, EIGHTY)
    try:
        playing = wait_status(pane, lambda s: s["channels"] is not None and re.search(rb"[:\-=+*#@]", s["channels"]))
        if playing is None:
            results.check("80 columns, 32 channels: a line with channels", False, repr(pane.screen()))
            return
        fields, line = playing
        results.check("80 columns, 32 channels: one column each, the muted one marked, at least 20 columns of the name",
                      len(fields["channels"]) == 32 and fields["channels"].endswith(b"m")
                      and fields["name"].startswith(name[:20]) and len(line) < EIGHTY, repr(line))
        results.report("the line at 80 columns", line.decode(errors="replace"))
        pane.keys("Space")
        paused = wait_status(pane, lambda s: s["state"] == b"P")
        results.check("80 columns, paused: P at the end, the name and the channels where they were",
                      paused is not None and paused[1][:20] == line[:20] and
                      paused[1].index(paused[0]["channels"]) == line.index(fields["channels"]),
                      repr(paused[1] if paused else pane.screen()))
        pane.keys("Space")
        check_quit(results, pane, "80 columns")
    finally:
        pane.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--xmplay", required=True)
    parser.add_argument("--xmrender", required=True)
    parser.add_argument("--song", required=True, help="the embedded song's file (assets/song.xm)")
    parser.add_argument("--corpus", required=True)
    args = parser.parse_args()

    corpus = os.environ.get("XMSOLO_CORPUS_DIR") or args.corpus
    timing_song = os.path.normpath(os.path.join(corpus, TIMING_SONG))
    loop_song = os.path.normpath(os.path.join(corpus, LOOP_SONG))
    if not os.path.isfile(timing_song) or not os.path.isfile(loop_song):
        print(f"SKIP: the corpus songs {TIMING_SONG} and {LOOP_SONG} are absent ({corpus})", flush=True)
        return SKIPPED
    for tool, group in (("pulseaudio", "e2e"), ("pactl", "e2e"), ("tmux", "e2e")):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is not installed (scripts/install-deps.sh {group})", flush=True)
            return SKIPPED

    def pass_frames(song):
        render = subprocess.run([args.xmrender, "-o", "-", "--quiet", song], stdout=subprocess.PIPE, check=True)
        return len(render.stdout) // FRAME_BYTES

    info = subprocess.run([args.xmplay, "--info", args.song], stdout=subprocess.PIPE, check=True).stdout
    channels = int(re.search(rb"Channels: +(\d+)", info).group(1))

    results = Results()
    root = tempfile.mkdtemp(prefix="xmplay-status-")
    pulse = None
    try:
        pulse = Pulse(root)
        check_timing(results, args, pulse, root, timing_song, pass_frames(timing_song))
        check_loops(results, args, pulse, root, loop_song, pass_frames(loop_song))
        check_channels(results, args, pulse, root, args.song, channels)
        check_stop(results, args, pulse, root, loop_song)
        check_pattern_view(results, args, pulse, root, loop_song)
        wide_song = os.path.normpath(os.path.join(corpus, WIDE_SONG))
        if os.path.isfile(wide_song):
            check_eighty_columns(results, args, pulse, root, wide_song)
        else:
            results.skip("80 columns, 32 channels", f"the corpus song {WIDE_SONG} is absent")
    finally:
        if pulse is not None:
            pulse.close()
        if results.failed == 0:
            shutil.rmtree(root, ignore_errors=True)
        else:
            print(f"xmplay status test: kept {root} for inspection", flush=True)
    print(f"xmplay status test: {results.passed} passed, {results.failed} failed", flush=True)
    return 1 if results.failed else 0


if __name__ == "__main__":
    sys.exit(main())
