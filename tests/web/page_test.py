#!/usr/bin/python3
"""The browser page as a user meets it, in headless Chromium over a local server on 127.0.0.1.

Usage: page_test.py BUILD_WEB_FOLDER SONG.xm NATIVE_XMRENDER [CORPUS_FOLDER]

Checks: the audio worklet, rendering offline at 44100 and 48000 Hz, gives exactly the native
xmrender's samples; the page loads with no console errors and shows the embedded song; a file opened through
the file input shows its name and channel count (read here from the file's own header); after Play
the shown order/row advance and a seek moves them; the total is the length of xmrender's render; the
time slider seeks by time; the keys (space, left/right, up, 1) answer; the instruments are listed; the
pattern view marks the row heard; a
truncated file shows the library's reason and keeps the current song; screenshots of the playing page at
1280x800 and at a phone's 390x844, with nothing wider than the window, are kept as web-page.png and
web-page-phone.png in the build folder. The page runs the SIMD128 build (and says so), whose worklet
gives xmrender's samples too; where the browser has no SIMD128 (its validation refuses the page's SIMD
probe) the page never fetches that build, runs the plain one, says so, plays and renders the same
samples; where the SIMD build cannot be fetched, the page falls back to the plain one as well.
"""
import array
import base64
import functools
import http.server
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
# Bounds that catch a hang on a loaded machine, not speed targets.
LOAD_SECONDS = 60
PLAY_SECONDS = 30
XM_NAME_OFFSET, XM_NAME_LENGTH = 17, 20
XM_CHANNELS_OFFSET = 68
XM_SONG_LENGTH_OFFSET = 64
XM_INSTRUMENTS_OFFSET = 72
SCREENS = (("web-page.png", 1280, 800), ("web-page-phone.png", 390, 844))
SEEK_STEP_SECONDS = 10
WORKLET_RATES = (44100, 48000)
ROWS_TO_SEE = 3  # distinct positions shown while playing, so one redraw is not taken for progress


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".js": "text/javascript", ".wasm": "application/wasm"}
    refused = ()  # paths answered with 404, as a server without those files would

    def do_GET(self):
        if self.path.split("?")[0] in self.refused:
            self.send_error(404)
            return
        super().do_GET()

    def log_message(self, *args):
        pass


def serve(folder, refused=()):
    handler = type("Handler", (QuietHandler,), {"refused": tuple(refused)})
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(handler, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def xm_header(path):
    with open(path, "rb") as f:
        head = f.read(80)
    name = head[XM_NAME_OFFSET:XM_NAME_OFFSET + XM_NAME_LENGTH].split(b"\0")[0].decode("latin-1").rstrip(" ")
    channels = struct.unpack_from("<H", head, XM_CHANNELS_OFFSET)[0]
    length = struct.unpack_from("<H", head, XM_SONG_LENGTH_OFFSET)[0]
    return name, channels, length


def pick_corpus_song(corpus):
    """The first corpus song (sorted, from the game music in debian/ when there) with a printable name
    and a few orders, so the name check and the seek have something to see."""
    paths = []
    for root, _, files in os.walk(corpus):
        paths += [os.path.join(root, f) for f in files if f.lower().endswith(".xm")]
    paths.sort(key=lambda p: (not os.path.relpath(p, corpus).startswith("debian/"), p))
    for path in paths:
        name, channels, length = xm_header(path)
        if name and name.isascii() and name.isprintable() and channels > 0 and length > 2:
            return path
    return None


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--autoplay-policy=no-user-gesture-required", "--window-size=1000,900",
                 f"--user-data-dir={profile}"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def text(driver, element_id):
    return driver.execute_script(f"return document.getElementById('{element_id}').textContent")


def wait_for(driver, seconds, what, condition):
    try:
        return WebDriverWait(driver, seconds, poll_frequency=0.1).until(lambda d: condition(d))
    except TimeoutException:
        raise AssertionError(f"timed out after {seconds} s waiting for {what}")


def open_file(driver, path):
    driver.find_element(By.ID, "file").send_keys(os.path.abspath(path))


def shown_position(driver):
    return int(text(driver, "order-now")), int(text(driver, "row-now"))


def check_opens(driver, path, label):
    name, channels, _ = xm_header(path)
    open_file(driver, path)
    wait_for(driver, LOAD_SECONDS, f"{label} to be shown",
             lambda d: text(d, "song-file") == os.path.basename(path))
    assert text(driver, "channels") == str(channels), f"{label}: shows {text(driver, 'channels')} channels, " \
                                                      f"the file says {channels}"
    assert text(driver, "song-name") == (name or "(untitled)"), f"{label}: shows name {text(driver, 'song-name')!r}, " \
                                                                 f"the file says {name!r}"
    assert len(driver.find_elements(By.CSS_SELECTOR, "#meters .meter")) == channels, f"{label}: one meter per channel"
    print(f"page: {label} opened: {name!r}, {channels} channels")


def check_plays(driver):
    driver.find_element(By.ID, "play").click()
    wait_for(driver, LOAD_SECONDS, "the page to say it plays", lambda d: text(d, "state") == "playing")
    seen = set()
    started = time.monotonic()

    def advanced(d):
        seen.add(shown_position(d))
        return len(seen) >= ROWS_TO_SEE

    wait_for(driver, PLAY_SECONDS, "the shown order/row to advance", advanced)
    print(f"page: order/row advanced through {sorted(seen)} within {time.monotonic() - started:.1f} s")
    lit = wait_for(driver, PLAY_SECONDS, "a channel meter to light up", lambda d: d.execute_script(
        "return [...document.querySelectorAll('#meters .fill')].filter(f => f.style.transform !== 'scaleY(0.000)')"
        ".length"))
    print(f"page: {lit} channel meters lit while playing")


def shown_seconds(driver, element_id="time"):
    minutes, seconds = text(driver, element_id).split(":")
    return int(minutes) * 60 + float(seconds)


def press(driver, key):
    driver.find_element(By.TAG_NAME, "body").send_keys(key)


def check_duration(driver, native, song):
    """The total shown is the length of xmrender's render of one pass."""
    render = subprocess.run([native, "-q", "-o", "-", song], check=True, capture_output=True).stdout
    seconds = len(render) / 4 / 44100
    shown = shown_seconds(driver, "total")
    assert abs(shown - seconds) < 0.1, f"total shown {text(driver, 'total')}, the render lasts {seconds:.2f} s"
    assert text(driver, "duration") == text(driver, "total"), "the facts and the position show one duration"
    print(f"page: total {text(driver, 'total')} for a render of {seconds:.2f} s")
    return seconds


def check_scrubber_and_keys(driver, duration):
    """The time slider seeks by time; space pauses and plays; left/right go 10 s back/ahead; up goes to the
    next order; a number key mutes its channel and the meter says so."""
    target = round(duration / 2, 1)
    driver.execute_script(
        "const s = document.getElementById('scrub'); s.value = arguments[0];"
        "s.dispatchEvent(new Event('input')); s.dispatchEvent(new Event('change'));", target)
    wait_for(driver, PLAY_SECONDS, f"playback to go on from {target} s",
             lambda d: target <= shown_seconds(d) < target + 5)
    print(f"page: time slider to {target} s shown as {text(driver, 'time')}")
    before = shown_seconds(driver)
    press(driver, Keys.ARROW_LEFT)
    wait_for(driver, PLAY_SECONDS, "left arrow to go 10 s back",
             lambda d: shown_seconds(d) < before - SEEK_STEP_SECONDS / 2)
    print(f"page: left arrow from {before:.1f} s to {text(driver, 'time')}")
    before = shown_seconds(driver)
    press(driver, Keys.ARROW_RIGHT)
    wait_for(driver, PLAY_SECONDS, "right arrow to go 10 s ahead",
             lambda d: shown_seconds(d) > before + SEEK_STEP_SECONDS / 2 or text(d, "state") == "ended")
    print(f"page: right arrow from {before:.1f} s to {text(driver, 'time')}")
    order = shown_position(driver)[0]
    press(driver, Keys.ARROW_UP)
    wait_for(driver, PLAY_SECONDS, "up arrow to go to the next order", lambda d: shown_position(d)[0] > order)
    press(driver, " ")
    wait_for(driver, LOAD_SECONDS, "space to pause", lambda d: text(d, "state") == "stopped")
    press(driver, " ")
    wait_for(driver, LOAD_SECONDS, "space to play again", lambda d: text(d, "state") == "playing")
    muted = "return document.querySelectorAll('#meters .meter')[0].classList.contains('muted')"
    press(driver, "1")
    wait_for(driver, LOAD_SECONDS, "1 to mute channel 1", lambda d: d.execute_script(muted))
    press(driver, "1")
    wait_for(driver, LOAD_SECONDS, "1 again to unmute channel 1", lambda d: not d.execute_script(muted))
    print("page: up arrow, space, and 1 (mute) answered")


def check_pattern_view(driver, channels):
    """The pattern view shows the rows around the one heard, that row marked, a column per channel as far as
    the width allows."""
    def marked(d):
        now = d.execute_script("const n = document.querySelector('#pattern .now'); return n ? n.textContent : ''")
        return now if now[:3].isdigit() and int(now[:3]) == shown_position(d)[1] else None

    now = wait_for(driver, PLAY_SECONDS, "the pattern view to mark the row heard", marked)
    lines = driver.execute_script("return document.getElementById('pattern').textContent").split("\n")
    columns = now.count("|")
    assert 1 <= columns <= channels, f"the row heard shows {columns} columns for {channels} channels: {now!r}"
    assert len([line for line in lines[:-1]]) == 9, f"the pattern view shows {len(lines) - 1} rows"
    print(f"page: pattern view, {columns} of {channels} channels: {now.strip()[:60]!r}")


def check_names(driver, song):
    with open(song, "rb") as f:
        instruments = struct.unpack_from("<H", f.read(80), XM_INSTRUMENTS_OFFSET)[0]
    listed = driver.execute_script("return document.querySelectorAll('#names > li').length")
    assert listed == instruments, f"{listed} instruments listed, the file has {instruments}"
    print(f"page: {listed} instruments listed, {text(driver, 'names-count')}")


def check_screens(driver, folder):
    """The page at a desktop size and at a phone's: nothing wider than the window; both kept as pictures."""
    driver.execute_script("document.getElementById('names-box').open = true")
    for name, width, height in SCREENS:
        driver.set_window_size(width, height)
        wait_for(driver, LOAD_SECONDS, f"the window to be {width} wide",
                 lambda d: abs(d.execute_script("return window.innerWidth") - width) <= 20)
        inner, scroll = driver.execute_script(
            "return [window.innerWidth, document.documentElement.scrollWidth]")
        assert scroll <= inner, f"at {width}x{height} the page is {scroll} px wide in a {inner} px window"
        shot = os.path.join(folder, name)
        driver.save_screenshot(shot)
        print(f"page: screenshot at {width}x{height}: {shot}")


def check_seek(driver, order):
    seek(driver, order)
    wait_for(driver, PLAY_SECONDS, f"playback to go on from order {order}",
             lambda d: shown_position(d)[0] >= order and shown_position(d)[1] > 0)
    print(f"page: seek to order {order} shown as {shown_position(driver)}")


def seek(driver, order):
    driver.execute_script(
        "const o = document.getElementById('order'); o.value = arguments[0];"
        "o.dispatchEvent(new Event('change'));", order)


def set_loop(driver, on):
    if driver.find_element(By.ID, "loop").is_selected() != on:
        driver.find_element(By.ID, "loop").click()


def check_drop_and_loop(driver, song):
    """A dropped file is taken like an opened one; from the last order the song ends without the loop
    toggle and goes on from its restart position with it."""
    with open(song, "rb") as f:
        encoded = base64.b64encode(f.read()).decode("ascii")
    driver.execute_script(
        "const bytes = Uint8Array.from(atob(arguments[0]), c => c.charCodeAt(0));"
        "const transfer = new DataTransfer(); transfer.items.add(new File([bytes], 'dropped.xm'));"
        "document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true,"
        " cancelable: true }));", encoded)
    wait_for(driver, LOAD_SECONDS, "the dropped file to be shown", lambda d: text(d, "song-file") == "dropped.xm")
    _, _, length = xm_header(song)
    last = length - 1
    set_loop(driver, False)
    seek(driver, last)
    wait_for(driver, PLAY_SECONDS, "the song to end without the loop", lambda d: text(d, "state") == "ended")
    print(f"page: dropped file played from order {last} to its end")
    set_loop(driver, True)
    driver.find_element(By.ID, "play").click()
    seek(driver, last)
    wait_for(driver, PLAY_SECONDS, f"order {last} to be shown", lambda d: shown_position(d)[0] == last)
    wait_for(driver, PLAY_SECONDS, "the song to go on past its end with the loop",
             lambda d: shown_position(d)[0] != last)
    assert text(driver, "state") == "playing", f"looping: the page says {text(driver, 'state')!r}"
    print(f"page: with the loop on, order {last} went on to order {shown_position(driver)[0]}")


def check_truncated(driver, song, folder):
    truncated = os.path.join(folder, "truncated.xm")
    with open(song, "rb") as f:
        data = f.read()
    # Cut inside the first pattern's header: a song must have all its patterns to load (one cut inside its
    # instruments still plays what is there).
    first_pattern = 60 + int.from_bytes(data[60:64], "little")
    with open(truncated, "wb") as f:
        f.write(data[:first_pattern + 4])
    before = text(driver, "song-file")
    open_file(driver, truncated)
    wait_for(driver, LOAD_SECONDS, "the error message", lambda d: d.find_element(By.ID, "message").is_displayed())
    message = text(driver, "message")
    assert "truncated.xm" in message and "truncated XM module" in message, f"message: {message!r}"
    assert text(driver, "song-file") == before, "a file that does not load replaced the current song"
    print(f"page: truncated file: {message!r}")


def check_offline(driver, origin):
    """Everything the page fetched came from the local server: no CDN, no external fonts."""
    urls = driver.execute_script("return performance.getEntriesByType('resource').map(e => e.name)")
    foreign = [url for url in urls if not url.startswith(origin + "/")]
    assert not foreign, f"fetched from elsewhere: {foreign}"
    print(f"page: all {len(urls)} fetched files came from {origin}")


# Renders a song (base64 bytes; empty for the embedded song) through the page's own worklet in an
# offline audio context, under the rules the page chooses for it (classic for the embedded song, full
# for any other), and returns the float samples, interleaved, as base64.
WORKLET_RENDER = """
const [rate, frames, encoded, wasmFile, done] = arguments;
(async () => {
  const { EFFECTS_CLASSIC, EFFECTS_FULL, Engine, instantiate } = await import('./engine.js');
  const wasm = await (await fetch(wasmFile)).arrayBuffer();
  const song = encoded ? Uint8Array.from(atob(encoded), c => c.charCodeAt(0))
                       : new Engine(await instantiate(wasm)).embeddedSong();
  const effects = encoded ? EFFECTS_FULL : EFFECTS_CLASSIC;
  const context = new OfflineAudioContext(2, frames, rate);
  await context.audioWorklet.addModule('worklet.js');
  const node = new AudioWorkletNode(context, 'xmsolo', {
    numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
    processorOptions: { wasm, song: { bytes: song.buffer, effects, order: 0, loop: false }, playing: true },
  });
  node.connect(context.destination);
  const rendered = await context.startRendering();
  const left = rendered.getChannelData(0), right = rendered.getChannelData(1);
  const interleaved = new Float32Array(2 * frames);
  for (let i = 0; i < frames; ++i) { interleaved[2 * i] = left[i]; interleaved[2 * i + 1] = right[i]; }
  const bytes = new Uint8Array(interleaved.buffer);
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  done(btoa(text));
})().catch((error) => done('error: ' + error));
"""
WORKLET_SECONDS = 3
PLAIN_WASM = "xmsolo.wasm"
SIMD_WASM = "xmsolo-simd.wasm"
# What the page says it runs, by the engine's mix kernels.
SHOWN_BUILD = {PLAIN_WASM: "plain WebAssembly", SIMD_WASM: "WebAssembly SIMD"}
# Before the page's scripts run: WebAssembly.validate refuses every module with a SIMD128 instruction
# (the 0xfd prefix byte, which the page's probe has), as a browser without SIMD128 does, and counts the
# refusals, so the test sees that the page asked.
WITHOUT_SIMD = """
(() => {
  const validate = WebAssembly.validate.bind(WebAssembly);
  window.simdRefusals = 0;
  WebAssembly.validate = (bytes) => {
    const view = ArrayBuffer.isView(bytes) ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength)
                                           : new Uint8Array(bytes);
    if (view.includes(0xfd)) {
      window.simdRefusals += 1;
      return false;
    }
    return validate(bytes);
  };
})();
"""
FULL_SCALE = 32768


def to_s16(value):
    # As the library converts: clamp, then round half to even (Python's round).
    return round(min(max(value * FULL_SCALE, -FULL_SCALE), FULL_SCALE - 1))


def check_worklet_render(driver, native, rate, song=None, wasm=PLAIN_WASM):
    """The worklet's samples, with the engine build wasm, equal xmrender's: the embedded song (song None)
    as xmrender renders it, classic, and a song file as xmrender renders a file, in full."""
    frames = rate * WORKLET_SECONDS
    encoded = ""
    if song is not None:
        with open(song, "rb") as f:
            encoded = base64.b64encode(f.read()).decode("ascii")
    result = driver.execute_async_script(WORKLET_RENDER, rate, frames, encoded, wasm)
    label = ("the embedded song" if song is None else os.path.basename(song)) + f" through {wasm}"
    assert not result.startswith("error"), f"offline worklet render of {label} at {rate} Hz: {result}"
    samples = array.array("f")
    samples.frombytes(base64.b64decode(result))
    page = array.array("h", (to_s16(v) for v in samples))
    expected = array.array("h")
    command = [native, "-q", "--rate", str(rate), "--seconds", str(WORKLET_SECONDS), "-o", "-"]
    expected.frombytes(subprocess.run(command + ([song] if song else []), check=True, capture_output=True).stdout)
    assert len(page) == len(expected), f"worklet gave {len(page)} samples of {label}, xmrender {len(expected)}"
    differ = [i for i in range(len(page)) if page[i] != expected[i]]
    assert not differ, f"worklet at {rate} Hz differs from xmrender on {label} at {len(differ)} samples, first " \
                       f"at frame {differ[0] // 2}: {page[differ[0]]} against {expected[differ[0]]}"
    print(f"page: the audio worklet at {rate} Hz gives xmrender's samples of {label} ({frames} frames)")


def fetched_wasm(driver):
    """The engine builds the page fetched, by file name."""
    urls = driver.execute_script("return performance.getEntriesByType('resource').map(e => e.name)")
    return sorted({url.rsplit("/", 1)[-1] for url in urls if url.endswith(".wasm")})


def check_build_chosen(driver, expected, label):
    """The page fetched the build expected (and no other engine build) and says it runs it."""
    fetched = fetched_wasm(driver)
    assert fetched == [expected] or (expected == PLAIN_WASM and fetched == sorted([PLAIN_WASM, SIMD_WASM])), \
        f"{label}: fetched {fetched}, expected {expected}"
    shown = text(driver, "kernels")
    assert shown == SHOWN_BUILD[expected], f"{label}: the page says it runs {shown!r}, expected {SHOWN_BUILD[expected]!r}"
    print(f"page: {label}: runs {expected} ({shown!r}; fetched {', '.join(fetched)})")


def load_page(driver, origin, song):
    driver.set_page_load_timeout(LOAD_SECONDS)
    driver.set_script_timeout(LOAD_SECONDS)
    driver.get(origin + "/index.html")
    wait_for(driver, LOAD_SECONDS, "the embedded song", lambda d: text(d, "song-file") == "embedded song")
    _, embedded_channels, _ = xm_header(song)
    assert text(driver, "channels") == str(embedded_channels), "embedded song's channel count"


def check_without_simd(folder, work, song, native):
    """A browser without SIMD128: the page never fetches the SIMD build, runs the plain one, plays, and
    its worklet gives xmrender's samples. Then a server without the SIMD build: the page falls back."""
    server = serve(folder)
    driver = None
    try:
        driver = browser(os.path.join(work, "profile-without-simd"))
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WITHOUT_SIMD})
        load_page(driver, f"http://127.0.0.1:{server.server_address[1]}", song)
        refusals = driver.execute_script("return window.simdRefusals")
        assert refusals >= 1, f"the page never asked whether SIMD128 validates (refusals: {refusals})"
        fetched = fetched_wasm(driver)
        assert fetched == [PLAIN_WASM], f"without SIMD128 the page fetched {fetched}"
        check_build_chosen(driver, PLAIN_WASM, "without SIMD128")
        check_plays(driver)
        check_worklet_render(driver, native, WORKLET_RATES[0], wasm=PLAIN_WASM)
        errors = console_errors(driver)
        assert not errors, "console errors without SIMD128:\n" + "\n".join(errors)
        print("page: without SIMD128: no console errors")
    finally:
        if driver is not None:
            driver.quit()
        server.shutdown()

    server = serve(folder, refused=("/" + SIMD_WASM,))
    driver = None
    try:
        driver = browser(os.path.join(work, "profile-simd-missing"))
        load_page(driver, f"http://127.0.0.1:{server.server_address[1]}", song)
        check_build_chosen(driver, PLAIN_WASM, f"with {SIMD_WASM} missing on the server")
        check_plays(driver)
        check_worklet_render(driver, native, WORKLET_RATES[0], wasm=PLAIN_WASM)
    finally:
        if driver is not None:
            driver.quit()
        server.shutdown()


def console_errors(driver):
    return [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


def main():
    folder, song, native = sys.argv[1], sys.argv[2], sys.argv[3]
    corpus = sys.argv[4] if len(sys.argv) > 4 else ""
    corpus_song = pick_corpus_song(corpus) if os.path.isdir(corpus) else None
    server = serve(folder)
    work = tempfile.mkdtemp(prefix="xmsolo-web-")
    driver = None
    try:
        driver = browser(os.path.join(work, "profile"))
        origin = f"http://127.0.0.1:{server.server_address[1]}"
        load_page(driver, origin, song)
        print(f"page: embedded song shown: {text(driver, 'song-name')!r}")
        check_build_chosen(driver, SIMD_WASM, "with SIMD128")
        for rate in WORKLET_RATES:
            check_worklet_render(driver, native, rate)
        check_worklet_render(driver, native, WORKLET_RATES[0], wasm=SIMD_WASM)
        if corpus_song:
            check_worklet_render(driver, native, WORKLET_RATES[0], corpus_song)

        playing = song
        if corpus_song:
            copy = os.path.join(work, os.path.basename(corpus_song))
            shutil.copyfile(corpus_song, copy)
            check_opens(driver, copy, "corpus song " + os.path.basename(corpus_song))
            playing = copy
        else:
            print(f"page: skipped opening a corpus song: no corpus of real XM files at {corpus!r}")
        check_plays(driver)
        _, _, length = xm_header(playing)
        if length > 2:
            check_seek(driver, length // 2)
        duration = check_duration(driver, native, playing)
        check_names(driver, playing)
        check_pattern_view(driver, xm_header(playing)[1])
        check_scrubber_and_keys(driver, duration)
        check_screens(driver, folder)
        check_truncated(driver, song, work)
        check_drop_and_loop(driver, song)
        check_offline(driver, origin)
        errors = console_errors(driver)
        assert not errors, "console errors:\n" + "\n".join(errors)
        print("page: no console errors")
        driver.quit()
        driver = None
        check_without_simd(folder, work, song, native)
    finally:
        if driver is not None:
            driver.quit()
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except AssertionError as failure:
        print(f"page: FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
