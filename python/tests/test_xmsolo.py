"""The Python module against xmrender and against itself. XMSOLO_XMRENDER names the native xmrender;
XMSOLO_CORPUS_DIR the corpus (default ../shared/corpus beside the project)."""
import os
import pathlib
import subprocess
import threading

import numpy as np
import pytest

import xmsolo

ROOT = pathlib.Path(__file__).resolve().parents[2]
SONG = ROOT / "assets" / "song.xm"
XMRENDER = os.environ.get("XMSOLO_XMRENDER", str(ROOT / "build" / "tools" / "xmrender" / "xmrender"))
CORPUS = pathlib.Path(os.environ.get("XMSOLO_CORPUS_DIR", ROOT.parent / "shared" / "corpus"))


def xmrender(*args):
    """xmrender's raw output as an (n, 2) int16 array."""
    raw = subprocess.run([XMRENDER, "--quiet", "-o", "-", *args], check=True, stdout=subprocess.PIPE).stdout
    return np.frombuffer(raw, dtype="<i2").reshape(-1, 2)


def corpus_song():
    listing = CORPUS / "SUBSET_INSIDE.txt"
    if not listing.is_file():
        pytest.skip(f"no corpus at {CORPUS}")
    names = [line.strip() for line in listing.read_text().splitlines() if line.strip() and not line.startswith("#")]
    return CORPUS / names[0]


def test_embedded_song_renders_xmrenders_bytes():
    with xmsolo.open(SONG) as player:
        player.effects = "classic"  # xmrender's embedded song plays the classic set
        got = player.render_all()
        assert player.ended
    expected = xmrender()
    assert got.dtype == np.int16 and got.shape == expected.shape
    assert np.array_equal(got, expected)


def test_corpus_song_from_path_and_bytes_renders_xmrenders_bytes():
    song = corpus_song()
    expected = xmrender(str(song))
    with xmsolo.open(str(song)) as by_path, xmsolo.open(song.read_bytes()) as by_bytes:
        assert by_path.effects == xmsolo.Effects.FULL
        assert np.array_equal(by_path.render_all(), expected)
        # Odd request sizes give the same bytes.
        parts = []
        while len(part := by_bytes.render(777)):
            parts.append(part)
        assert np.array_equal(np.concatenate(parts), expected)
    assert len(expected) == xmsolo.open(song).duration_frames


def test_float_render_rounds_to_the_int16_render():
    with xmsolo.open(SONG) as ints, xmsolo.open(SONG) as floats:
        a = ints.render(44100 * 5)
        f = floats.render(44100 * 5, dtype=np.float32)
    assert f.dtype == np.float32 and f.shape == a.shape
    assert np.array_equal(np.clip(np.rint(f * 32768.0), -32768, 32767).astype(np.int16), a)


@pytest.mark.parametrize("data, code", [
    (b"", xmsolo.ErrorCode.NOT_XM),
    (b"Not an XM module at all" * 4, xmsolo.ErrorCode.NOT_XM),
    (SONG.read_bytes()[:400], xmsolo.ErrorCode.TRUNCATED),
])
def test_bad_data_raises_the_librarys_code_and_text(data, code):
    with pytest.raises(xmsolo.Error) as caught:
        xmsolo.open(data)
    assert caught.value.code == code
    assert caught.value.text and str(caught.value) == caught.value.text


def test_errors_of_calls():
    with pytest.raises(xmsolo.Error) as caught:
        xmsolo.open(ROOT / "no such file.xm")
    assert caught.value.code == xmsolo.ErrorCode.FILE
    with pytest.raises(xmsolo.Error) as caught:
        xmsolo.open(SONG, rate=7999)
    assert caught.value.code == xmsolo.ErrorCode.BAD_RATE
    with pytest.raises(TypeError):
        xmsolo.open(12345)
    player = xmsolo.open(SONG)
    for call in (lambda: player.set_loops(0), lambda: player.seek(player.info.song_length),
                 lambda: player.channel(player.info.channels), lambda: player.mute(-1)):
        with pytest.raises(xmsolo.Error) as caught:
            call()
        assert caught.value.code == xmsolo.ErrorCode.INVALID_ARGUMENT
    with pytest.raises(ValueError):
        player.effects = "loud"
    with pytest.raises(ValueError):
        player.render(10, dtype=np.float64)
    player.close()
    player.close()
    assert player.closed
    with pytest.raises(ValueError):
        player.render(10)
    with pytest.raises(ValueError):
        _ = player.position


def test_two_players_are_independent_also_on_two_threads():
    whole = xmsolo.open(SONG).render(44100 * 8)
    results = {}

    def play(name, chunk):
        with xmsolo.open(SONG) as player:
            parts = [player.render(chunk) for _ in range(44100 * 8 // chunk)]
            results[name] = np.concatenate(parts)

    threads = [threading.Thread(target=play, args=(n, c)) for n, c in (("a", 441), ("b", 4410))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert np.array_equal(results["a"], whole) and np.array_equal(results["b"], whole)


def test_song_facts_position_and_seek():
    with xmsolo.open(SONG) as player:
        info = player.info
        assert info.channels > 0 and info.rate == 44100 and info.name
        assert len(player.instrument_names) == info.instruments
        assert len(player.orders) == info.song_length
        assert player.position == xmsolo.Position(0, player.orders[0], 0, 0, info.default_speed,
                                                  info.default_bpm, 0, 0.0)
        whole = player.render_all()
        order = info.song_length // 2
        player.seek(order)
        start = player.position
        assert start.order == order and start.row == 0
        again = player.render(44100)
        assert np.array_equal(again, whole[start.frame:start.frame + 44100])
        assert player.position.frame == start.frame + 44100
        # By row and by time: the same frames as from the start.
        player.seek(order, 8)
        at_row = player.position
        assert (at_row.order, at_row.row) == (order, 8)
        assert np.array_equal(player.render(4410), whole[at_row.frame:at_row.frame + 4410])
        player.seek_seconds(10.0)
        assert player.position.frame == 441000
        assert np.array_equal(player.render(4410), whole[441000:441000 + 4410])
        with pytest.raises(xmsolo.Error) as caught:
            player.seek_seconds(-1.0)
        assert caught.value.code == xmsolo.ErrorCode.INVALID_ARGUMENT
        with pytest.raises(xmsolo.Error):
            player.seek(order, 256)


def test_loops_mutes_and_channels():
    with xmsolo.open(SONG) as player:
        one_pass = player.duration_frames
        player.loops = 2
        assert player.loops == 2
        two = player.render_all()
        assert len(two) > one_pass and player.loop_count == 1 and player.ended
    with xmsolo.open(SONG) as player:
        player.loops = xmsolo.LOOP_FOREVER
        assert len(player.render_all(max_seconds=2)) == 2 * 44100
    with xmsolo.open(SONG) as player:
        for c in range(player.info.channels):
            player.mute(c)
        assert player.channel(0).muted
        player.render(44100 * 2)  # mutes apply from the next block
        assert not player.render(44100 * 4).any()
        assert any(state.triggers > 0 for state in player.channels)
        for c in range(player.info.channels):
            player.mute(c, False)
        player.render(4410)
        assert player.render(44100 * 4).any()


def test_render_options_and_levels():
    with xmsolo.open(SONG) as plain, xmsolo.open(SONG) as mono:
        mono.set_option("mono", 1)
        assert mono.get_option(xmsolo.Option.MONO) == 1.0
        assert plain.get_option("gain_db") == 0.0
        for key, value in ((xmsolo.Option.STEREO_SEPARATION, 201), (xmsolo.Option.MONO, 0.5), (99, 1)):
            with pytest.raises(xmsolo.Error) as caught:
                mono.set_option(key, value)
            assert caught.value.code == xmsolo.ErrorCode.INVALID_ARGUMENT
        with pytest.raises(ValueError):
            mono.set_option("loudness", 1)
        mono.render(4410)  # the setting applies from the next block
        block = mono.render(44100)
        assert block.any() and np.array_equal(block[:, 0], block[:, 1])
        # Measuring levels never changes the bytes.
        plain.enable_levels()
        measured = plain.render(44100 * 3)
        assert np.array_equal(measured, xmsolo.open(SONG).render(44100 * 3))
        levels = plain.levels
        assert len(levels) == plain.info.channels
        assert any(level.peak_left > 0 and level.rms_left <= level.peak_left for level in levels)
    assert xmsolo.mix_kernels() in ("baseline", "avx2", "avx512")


def test_docstrings_come_from_the_header():
    assert "xmsolo_render_s16: Renders up to frames stereo frames" in xmsolo.Player.render.__doc__
    assert "xmsolo_seek_order:" in xmsolo.Player.seek.__doc__
    assert "xmsolo_open_memory:" in xmsolo.open.__doc__
    assert xmsolo.version() == xmsolo.__version__
    assert subprocess.run([XMRENDER, "--version"], check=True, stdout=subprocess.PIPE,
                          text=True).stdout.split()[1] == xmsolo.version()
