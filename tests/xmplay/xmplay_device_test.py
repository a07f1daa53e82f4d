#!/usr/bin/env python3
"""xmplay through a real audio stack: a private PulseAudio server with a pipe sink (the helpers of the
end-to-end tests), SDL2 in the program.

- a corpus song played with standard input not a terminal: the captured audio is xmrender's render of
  one pass, sample for sample (silence the server inserts on an underrun aside), and the exit code 0;
- the same with every render setting changed (--stereo, --gain, ...): xmrender's render with the same ones;
- three files in a row: the capture is xmrender's three renders end to end, without a gap;
- in a pseudo-terminal: space pauses (silence inserted, then the song goes on exactly where it stopped); up arrow
  goes on from the next order to the end, sample for sample, left arrow 10 s back and > 16 rows on; minus scales the rest
  of the song; 1 mutes channel 1; how soon each is heard is printed (and bounded only to catch a hang);
  l loops, n goes to the next file; --start-order starts later in the render, past the last order is a usage error;
  q and Escape end playback with exit 0, Ctrl+C and SIGTERM with 130 and 143, the terminal as it was;
- a file that does not load: its line, the next file plays, exit 1;
- no sound server: a clear message and exit 1 within seconds.
Exits 77 (skipped) without the corpus or without PulseAudio.
"""
import argparse
import array
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from e2e_check import (FRAME_BYTES, RATE, PtyProgram, Pulse, Results, common_frames, compare_capture,  # noqa: E402
                       first_sound, key_mode, wait_until)

SKIPPED = 77
SONG = "libxmp-tests/ft2_instrument_memory_default.xm"
# Bounds that catch a hang only; the figures seen are printed.
PLAY_BOUND_S = 60.0
QUIT_BOUND_S = 5.0
NO_DEVICE_BOUND_S = 10.0
KEY_MODE_WAIT_S = 10.0
CAPTURE_SETTLE_S = 20.0
PAUSE_AFTER_S = 1.0
JUMP_SONG = "openmpt-tests/ArpSlide.xm"  # three orders
JUMP_AFTER_S = 1.0
JUMP_WINDOW_FRAMES = 4410
VOLUME_AFTER_S = 1.0
LOOP_PAST_END_S = 7.0  # well past one pass of SONG (3.1 s) and the wait for its last frames
STATUS_TAIL_BYTES = 400
VOLUME_AFTER_MINUS = 90  # percent: one step down from full
PAUSE_FOR_S = 1.5
# Every render setting away from its default at once: xmplay plays what xmrender renders with them.
RENDER_SETTINGS = ("--stereo", "60", "--gain", "-4.5", "--interpolation", "cubic", "--no-ramping", "--tempo", "1.25",
                   "--pitch", "0.9")
# A key heard later than this has hung or regressed badly; make bench judges the figure itself.
KEY_HEARD_BOUND_MS = 1000.0


def key_latency_ms(captured_index_bytes, written_at_key):
    """How long after the key its effect left the sink: the sink writes in real time, so the bytes it wrote
    between the key and the first changed frame are that time."""
    return (captured_index_bytes - written_at_key) / (RATE * FRAME_BYTES) * 1000


def check_heard(results, name, heard_ms):
    """Prints how soon a key was heard and fails only a key that took far too long."""
    results.report(f"{name} heard after", f"{heard_ms:.0f} ms")
    results.check(f"{name} heard within {KEY_HEARD_BOUND_MS:.0f} ms", 0 <= heard_ms < KEY_HEARD_BOUND_MS,
                  f"{heard_ms:.0f} ms")


def render_pass(xmrender, song, settings=()):
    return subprocess.run([xmrender, "-o", "-", "--quiet", *settings, song], stdout=subprocess.PIPE,
                          check=True).stdout


def check_plays_render(results, args, pulse, song, reference, settings=()):
    """The whole pass reaches the sink unchanged, and the program ends by itself once it is heard; with
    render settings, the pass xmrender renders with the same ones."""
    start = pulse.capture.size()
    started = time.monotonic()
    run = subprocess.run([args.xmplay, *settings, song], env=pulse.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, timeout=PLAY_BOUND_S)
    took = time.monotonic() - started
    results.check("plays the file and exits 0", run.returncode == 0,
                  f"exit {run.returncode} after {took:.2f} s; stderr {run.stderr.decode(errors='replace').strip()!r}")
    results.check("one summary line on standard error, no status line",
                  run.stderr.count(b"\n") == 1 and b"\r" not in run.stderr, repr(run.stderr))
    song_frames = len(reference) // FRAME_BYTES
    label = " ".join(("one pass",) + tuple(settings))
    results.report(label, f"{song_frames / RATE:.2f} s, played in {took:.2f} s")
    # What the program handed over last is still in the server's buffers when it ends.
    wait_until(lambda: pulse.capture.size() - start >= len(reference) + RATE * FRAME_BYTES, CAPTURE_SETTLE_S)
    captured = pulse.capture.segment(start, pulse.capture.size())
    compare_capture(results, f"captured audio equals xmrender's render of {label}", captured, reference,
                    need_song_frames=song_frames)


def check_gapless(results, args, pulse, songs):
    """Three files in a row reach the sink as xmrender's three renders end to end: the next song starts on
    the frame after the last one ends."""
    reference = b"".join(render_pass(args.xmrender, song) for song in songs)
    start = pulse.capture.size()
    run = subprocess.run([args.xmplay] + songs, env=pulse.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, timeout=PLAY_BOUND_S)
    results.check("a list of three plays through with exit 0 and a line per song",
                  run.returncode == 0 and run.stderr.count(b"\n") == 3, f"exit {run.returncode}, {run.stderr!r}")
    wait_until(lambda: pulse.capture.size() - start >= len(reference) + RATE * FRAME_BYTES, CAPTURE_SETTLE_S)
    compare_capture(results, "three songs without a gap: xmrender's three renders end to end",
                    pulse.capture.segment(start, pulse.capture.size()), reference,
                    need_song_frames=len(reference) // FRAME_BYTES)


def check_bad_start_order(results, args, pulse, song):
    """--start-order past a song's last order is a usage error, with the song's last order named."""
    run = subprocess.run([args.xmplay, "--start-order", "25", song], env=pulse.env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=PLAY_BOUND_S)
    err = run.stderr.decode(errors="replace")
    results.check("--start-order past the last order: usage error (exit 2) naming the last order",
                  run.returncode == 2 and "past the song's last order (0)" in err,
                  f"exit {run.returncode}, {err.strip()!r}")


def check_signal_in_list(results, args, pulse, song):
    """A signal in the middle of a list ends it with 128 + the signal's number, the rest unplayed."""
    for number, expected in ((signal.SIGTERM, 143), (signal.SIGINT, 130)):
        process = subprocess.Popen([args.xmplay, song, song, song], env=pulse.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(1.0)
        process.send_signal(number)
        try:
            _, err = process.communicate(timeout=QUIT_BOUND_S)
        except subprocess.TimeoutExpired:
            process.kill()
            _, err = process.communicate()
        results.check(f"{signal.Signals(number).name} in a list: exit {expected}, one song's line",
                      process.returncode == expected and err.count(b"\n") == 1,
                      f"exit {process.returncode}, {err!r}")


def check_bad_file(results, args, pulse, song, root):
    bad = os.path.join(root, "not-a-song.xm")
    with open(bad, "wb") as f:
        f.write(b"this is not an XM file at all" * 8)
    run = subprocess.run([args.xmplay, bad, song], env=pulse.env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=PLAY_BOUND_S)
    lines = run.stderr.decode(errors="replace").strip().splitlines()
    results.check("a bad file: its line, then the next file plays, exit 1",
                  run.returncode == 1 and len(lines) == 2 and lines[0].startswith(f"xmplay: {bad}: ")
                  and lines[1].startswith(f"xmplay: {song}: "), f"exit {run.returncode}, stderr {lines!r}")


def check_quit(results, args, pulse, song, name, action, expected):
    """action ends playback of a song set to loop for long with exit code expected; the terminal must be as
    it was before."""
    program = PtyProgram([args.xmplay, "--loops", "1000", song], pulse.env)
    try:
        before = program.before
        if not wait_until(lambda: key_mode(program.terminal()) or program.process.poll() is not None,
                          KEY_MODE_WAIT_S):
            results.check(name, False, "the terminal never went into key mode")
            return
        if program.process.poll() is not None:
            results.check(name, False, f"ended by itself with exit {program.process.returncode}")
            return
        time.sleep(0.5)  # playing, with the status line running
        started = time.monotonic()
        action(program)
        code = program.wait(QUIT_BOUND_S)
        took = time.monotonic() - started
        restored = program.terminal() == before
        results.check(name, code == expected and restored,
                      f"exit {code} after {took:.2f} s, terminal {'restored' if restored else 'left changed'}")
        if name.startswith("q"):
            results.check("a status line on the terminal", b"\r" in program.err and b"row" in program.err,
                          repr(program.err[-200:]))
    finally:
        program.close()


def check_pause(results, args, pulse, song, reference):
    """Space pauses and resumes: silence is inserted, nothing of the song is lost or repeated."""
    start = pulse.capture.size()
    program = PtyProgram([args.xmplay, song], pulse.env)
    try:
        if not wait_until(lambda: key_mode(program.terminal()) or program.process.poll() is not None,
                          KEY_MODE_WAIT_S) or program.process.poll() is not None:
            results.check("space pauses and resumes", False, "did not start playing in key mode")
            return
        time.sleep(PAUSE_AFTER_S)
        at_key = pulse.capture.size() - start
        program.type(b" ")
        time.sleep(PAUSE_FOR_S)
        program.type(b" ")
        code = program.wait(PLAY_BOUND_S)
        results.check("space pauses and resumes, then the song ends with exit 0", code == 0, f"exit {code}")
        results.check("the status line shows the pause", b"[paused]" in program.err, repr(program.err[-300:]))
    finally:
        program.close()
    song_frames = len(reference) // FRAME_BYTES
    wait_until(lambda: pulse.capture.size() - start >= len(reference) + (PAUSE_FOR_S + 1) * RATE * FRAME_BYTES,
               CAPTURE_SETTLE_S)
    captured = pulse.capture.segment(start, pulse.capture.size())
    inserted = compare_capture(results, "paused audio equals the render with silence inserted", captured, reference,
                               need_song_frames=song_frames)
    lead_c, lead_r = first_sound(captured), first_sound(reference)
    if lead_c is not None and lead_r is not None:
        held = lead_c + common_frames(captured[lead_c * FRAME_BYTES:], reference[lead_r * FRAME_BYTES:])
        check_heard(results, "space", key_latency_ms(held * FRAME_BYTES, at_key))
    if inserted is not None:
        # The pause is the silence; less than half of it means the pause was not heard.
        results.check("the pause is heard as silence", inserted >= PAUSE_FOR_S / 2 * RATE,
                      f"{inserted / RATE:.3f} s inserted for a pause of {PAUSE_FOR_S} s")


def find_frame(haystack, needle, start_frame):
    """First whole frame at or after start_frame where needle occurs in haystack, or None."""
    at = haystack.find(needle, start_frame * FRAME_BYTES)
    while at >= 0 and at % FRAME_BYTES:
        at = haystack.find(needle, at + 1)
    return None if at < 0 else at // FRAME_BYTES


def check_jump(results, args, pulse, song, reference, name, key, extra=()):
    """key moves playback elsewhere in the song: the capture is the render up to the jump, then the render
    from where it landed on to its end, without a sample changed between. How soon the jump was heard is
    printed."""
    start = pulse.capture.size()
    program = PtyProgram([args.xmplay, *extra, song], pulse.env)
    try:
        if not wait_until(lambda: key_mode(program.terminal()) or program.process.poll() is not None,
                          KEY_MODE_WAIT_S) or program.process.poll() is not None:
            results.check(name, False, "did not start playing in key mode")
            return
        time.sleep(JUMP_AFTER_S)
        at_key = pulse.capture.size() - start
        program.type(key)
        code = program.wait(PLAY_BOUND_S)
        results.check(f"{name}: then the song ends with exit 0", code == 0, f"exit {code}")
    finally:
        program.close()
    wait_until(lambda: pulse.capture.size() - start >= len(reference) // 2, CAPTURE_SETTLE_S)
    time.sleep(1.0)
    captured = pulse.capture.segment(start, pulse.capture.size())
    lead_c = first_sound(captured)
    begin = None if lead_c is None else find_frame(
        reference, captured[lead_c * FRAME_BYTES:(lead_c + JUMP_WINDOW_FRAMES) * FRAME_BYTES], 0)
    if begin is None:
        results.check(name, False, "the start of the capture is nowhere in the render")
        return
    a = captured[lead_c * FRAME_BYTES:]
    jump = common_frames(a, reference[begin * FRAME_BYTES:])
    window = a[jump * FRAME_BYTES:(jump + JUMP_WINDOW_FRAMES) * FRAME_BYTES]
    landed = find_frame(reference, window, 0) if len(window.strip(b"\0")) else None
    if landed is None:
        results.check(name, False, f"after {jump} equal frames the capture is nowhere in the render")
        return
    results.report(f"{name}: jump", f"from song frame {begin + jump} to {landed}")
    check_heard(results, f"{name}:", key_latency_ms((lead_c + jump) * FRAME_BYTES, at_key))
    expected = reference[begin * FRAME_BYTES:(begin + jump) * FRAME_BYTES] + reference[landed * FRAME_BYTES:]
    compare_capture(results, name, captured, expected, need_song_frames=len(expected) // FRAME_BYTES)


def check_mute_heard(results, args, pulse, song, reference):
    """Muting channel 1 changes what is heard at once: the capture is the render up to a point soon after
    the key, and differs from it from there on."""
    name = "1 mutes channel 1 at once"
    start = pulse.capture.size()
    program = PtyProgram([args.xmplay, song], pulse.env)
    try:
        if not wait_until(lambda: key_mode(program.terminal()) or program.process.poll() is not None,
                          KEY_MODE_WAIT_S) or program.process.poll() is not None:
            results.check(name, False, "did not start playing in key mode")
            return
        time.sleep(JUMP_AFTER_S)
        at_key = pulse.capture.size() - start
        program.type(b"1")
        time.sleep(1.0)
        program.type(b"q")
        program.wait(QUIT_BOUND_S)
    finally:
        program.close()
    time.sleep(0.5)
    captured = pulse.capture.segment(start, pulse.capture.size())
    lead_c, lead_r = first_sound(captured), first_sound(reference)
    if lead_c is None or lead_r is None:
        results.check(name, False, "nothing but silence")
        return
    change = lead_c + common_frames(captured[lead_c * FRAME_BYTES:], reference[lead_r * FRAME_BYTES:])
    heard = key_latency_ms(change * FRAME_BYTES, at_key)
    check_heard(results, "1 (mute)", heard)
    results.check(name, 0 <= heard < len(captured) / (RATE * FRAME_BYTES) * 1000 and change * FRAME_BYTES < len(captured),
                  f"the capture follows the render up to {change} frames")


def scaled(pcm, percent):
    """16-bit samples scaled as the player's volume does it: truncated toward zero, clipped."""
    samples = array.array("h", pcm)
    for i, value in enumerate(samples):
        samples[i] = max(-32768, min(32767, int(value * percent / 100)))
    return samples.tobytes()


def check_volume(results, args, pulse, song, reference):
    """Minus lowers the volume one step from a block on: the capture is the render up to there, then the
    render scaled, to the end."""
    name = "minus lowers the volume exactly from a block on"
    start = pulse.capture.size()
    program = PtyProgram([args.xmplay, song], pulse.env)
    try:
        if not wait_until(lambda: key_mode(program.terminal()) or program.process.poll() is not None,
                          KEY_MODE_WAIT_S) or program.process.poll() is not None:
            results.check(name, False, "did not start playing in key mode")
            return
        time.sleep(VOLUME_AFTER_S)
        at_key = pulse.capture.size() - start
        program.type(b"-")
        code = program.wait(PLAY_BOUND_S)
        results.check("after the volume change the song ends with exit 0", code == 0, f"exit {code}")
        results.check("the status line shows the volume", f"vol  {VOLUME_AFTER_MINUS}%".encode() in program.err,
                      repr(program.err[-200:]))
    finally:
        program.close()
    wait_until(lambda: pulse.capture.size() - start >= len(reference) + RATE * FRAME_BYTES, CAPTURE_SETTLE_S)
    captured = pulse.capture.segment(start, pulse.capture.size())
    lead_c, lead_r = first_sound(captured), first_sound(reference)
    if lead_c is None or lead_r is None:
        results.check(name, False, "nothing but silence")
        return
    change = lead_r + common_frames(captured[lead_c * FRAME_BYTES:], reference[lead_r * FRAME_BYTES:])
    if change * FRAME_BYTES >= len(reference):
        results.check(name, False, "the whole song was heard at full volume")
        return
    results.report("volume change", f"at song frame {change}")
    check_heard(results, "minus", key_latency_ms((lead_c + change - lead_r) * FRAME_BYTES, at_key))
    expected = reference[:change * FRAME_BYTES] + scaled(reference[change * FRAME_BYTES:], VOLUME_AFTER_MINUS)
    compare_capture(results, name, captured, expected, need_song_frames=len(expected) // FRAME_BYTES)


def check_start_order(results, args, pulse, song, reference):
    """--start-order 1 plays the render from a later point on to its end, unchanged."""
    name = "--start-order 1 plays the rest of the render exactly"
    start = pulse.capture.size()
    run = subprocess.run([args.xmplay, "--start-order", "1", song], env=pulse.env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=PLAY_BOUND_S)
    results.check("--start-order 1 exits 0", run.returncode == 0, f"exit {run.returncode}")
    wait_until(lambda: pulse.capture.size() - start >= len(reference) // 2, CAPTURE_SETTLE_S)
    time.sleep(1.0)
    captured = pulse.capture.segment(start, pulse.capture.size())
    lead_c = first_sound(captured)
    if lead_c is None:
        results.check(name, False, "nothing but silence")
        return
    window = captured[lead_c * FRAME_BYTES:(lead_c + JUMP_WINDOW_FRAMES) * FRAME_BYTES]
    landed = find_frame(reference, window, 1)
    if landed is None:
        results.check(name, False, "the start of the capture is nowhere in the render")
        return
    results.report("--start-order 1", f"starts at song frame {landed}")
    compare_capture(results, name, captured, reference[landed * FRAME_BYTES:],
                    need_song_frames=len(reference) // FRAME_BYTES - landed)


def check_loop_and_next_file(results, args, pulse, song, next_song):
    """l keeps a song playing past its end; n goes on to the next file, which keeps the looping; q ends."""
    program = PtyProgram([args.xmplay, song, next_song], pulse.env)
    err = program.process.stderr
    os.set_blocking(err.fileno(), False)
    seen = bytearray()

    def status_has(*texts):
        """Whether one of the latest status lines holds all of texts."""
        chunk = err.read()
        if chunk:
            seen.extend(chunk)
        lines = bytes(seen[-STATUS_TAIL_BYTES:]).replace(b"\n", b"\r").split(b"\r")
        return any(all(text in line for text in texts) for line in lines)

    try:
        if not wait_until(lambda: key_mode(program.terminal()) or program.process.poll() is not None,
                          KEY_MODE_WAIT_S) or program.process.poll() is not None:
            results.check("l loops", False, "did not start playing in key mode")
            return
        program.type(b"l")
        looped = wait_until(lambda: status_has(b"[loop]"), KEY_MODE_WAIT_S)
        time.sleep(LOOP_PAST_END_S)
        results.check("l loops: the status line says so and the song plays past its end",
                      looped and program.process.poll() is None, f"running: {program.process.poll() is None}")
        program.type(b"n")
        name = os.path.basename(next_song).encode()
        moved = wait_until(lambda: status_has(name, b"[loop]"), KEY_MODE_WAIT_S)
        results.check("n goes on to the next file, still looping", moved, repr(bytes(seen[-STATUS_TAIL_BYTES:])))
        program.type(b"q")
        code = program.wait(QUIT_BOUND_S)
        results.check("q after n exits 0 with the terminal restored",
                      code == 0 and program.terminal() == program.before,
                      f"exit {code}: {program.err[-1500:]!r}")
    finally:
        program.close()


def check_no_device(results, args, song, root):
    env = dict(os.environ)
    env.update(SDL_AUDIODRIVER="pulseaudio", PULSE_SERVER="unix:" + os.path.join(root, "no-server", "native"),
               XDG_RUNTIME_DIR=os.path.join(root, "no-runtime"))
    started = time.monotonic()
    try:
        run = subprocess.run([args.xmplay, song], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=NO_DEVICE_BOUND_S)
    except subprocess.TimeoutExpired:
        results.check("no sound device: message and exit 1", False, f"still running after {NO_DEVICE_BOUND_S} s")
        return
    took = time.monotonic() - started
    err = run.stderr.decode(errors="replace")
    results.check("no sound device: message with the audio layers' own words, exit 1",
                  run.returncode == 1 and "no sound device" in err and "SDL: " in err,
                  f"exit {run.returncode} after {took:.2f} s; {err.strip()!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--xmplay", required=True)
    parser.add_argument("--xmrender", required=True)
    parser.add_argument("--corpus", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                         "..", "..", "..", "shared", "corpus"))
    args = parser.parse_args()

    corpus = os.environ.get("XMSOLO_CORPUS_DIR") or args.corpus  # as the other corpus tests take it
    song = os.path.normpath(os.path.join(corpus, SONG))
    if not os.path.isfile(song):
        print(f"SKIP: the corpus song {SONG} is absent ({song})", flush=True)
        return SKIPPED
    if shutil.which("pulseaudio") is None or shutil.which("pactl") is None:
        print("SKIP: PulseAudio is not installed (scripts/install-deps.sh e2e)", flush=True)
        return SKIPPED
    reference = render_pass(args.xmrender, song)
    jump_song = os.path.normpath(os.path.join(corpus, JUMP_SONG))

    results = Results()
    root = tempfile.mkdtemp(prefix="xmplay-device-")
    pulse = None
    try:
        check_no_device(results, args, song, root)
        pulse = Pulse(root)
        check_plays_render(results, args, pulse, song, reference)
        check_plays_render(results, args, pulse, song, render_pass(args.xmrender, song, RENDER_SETTINGS),
                           RENDER_SETTINGS)
        check_bad_file(results, args, pulse, song, root)
        check_bad_start_order(results, args, pulse, song)
        check_signal_in_list(results, args, pulse, song)
        check_pause(results, args, pulse, song, reference)
        check_volume(results, args, pulse, song, reference)
        if os.path.isfile(jump_song):
            check_gapless(results, args, pulse, [song, jump_song, song])
            jump_reference = render_pass(args.xmrender, jump_song)
            check_jump(results, args, pulse, jump_song, jump_reference,
                       "up arrow jumps to the next order and plays on exactly", b"\x1b[A")
            check_jump(results, args, pulse, jump_song, jump_reference,
                       "left arrow goes back 10 s (to the start) and plays on exactly", b"\x1b[D", ("--start-order", "2"))
            check_jump(results, args, pulse, jump_song, jump_reference,
                       "> goes 16 rows ahead and plays on exactly", b">")
            check_mute_heard(results, args, pulse, jump_song, jump_reference)
            check_loop_and_next_file(results, args, pulse, song, jump_song)
            check_start_order(results, args, pulse, jump_song, render_pass(args.xmrender, jump_song))
        else:
            results.skip("right arrow", f"the corpus song {JUMP_SONG} is absent")
        quits = [("q quits", lambda p: p.type(b"q"), 0),
                 ("Escape quits", lambda p: p.type(b"\x1b"), 0),
                 ("Ctrl+C quits with 130", lambda p: p.process.send_signal(signal.SIGINT), 130),
                 ("SIGTERM quits with 143", lambda p: p.process.send_signal(signal.SIGTERM), 143)]
        for name, action, expected in quits:
            check_quit(results, args, pulse, song, name, action, expected)
    finally:
        if pulse is not None:
            pulse.close()
        if results.failed == 0:
            shutil.rmtree(root, ignore_errors=True)
        else:
            print(f"xmplay device test: kept {root} for inspection", flush=True)
    print(f"xmplay device test: {results.passed} passed, {results.failed} failed", flush=True)
    return 1 if results.failed else 0


if __name__ == "__main__":
    sys.exit(main())
