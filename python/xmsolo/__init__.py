"""xmsolo: a small, exact player for Extended Module (XM) songs.

    import xmsolo
    with xmsolo.open("song.xm") as player:          # a path, or the file's bytes
        print(player.info.name, player.duration_seconds)
        frames = player.render_all()                 # NumPy int16, shape (n, 2), left first

The same song at the same rate renders to the same bytes as xmrender and the C library, on every
platform. The texts of the C functions each method wraps are in its docstring.
"""
from __future__ import annotations

import enum
import os
from typing import List, NamedTuple, Optional, Union

import numpy as np

from . import _native

try:
    from ._header import DOCS as _DOCS
except ImportError:  # running from the source folder, without a build
    _DOCS = {}

__all__ = ["open", "Player", "Error", "ErrorCode", "Effects", "Option", "Interpolation", "Position", "SongInfo",
           "ChannelState", "ChannelLevels", "version", "mix_kernels", "LOOP_FOREVER", "DEFAULT_RATE", "MIN_RATE", "MAX_RATE", "MAX_CHANNELS"]

LOOP_FOREVER: int = _native.LOOP_FOREVER
DEFAULT_RATE: int = _native.DEFAULT_RATE
MIN_RATE: int = _native.MIN_RATE
MAX_RATE: int = _native.MAX_RATE
MAX_CHANNELS: int = _native.MAX_CHANNELS
__version__: str = _native.version_string()

# render_all stops a song that never ends (LOOP_FOREVER, or an end never found) after this long.
RENDER_ALL_LIMIT_SECONDS = 3600
_CHUNK_FRAMES = 65536


def _c_doc(*functions: str) -> str:
    texts = [f"{name}: {_DOCS[name]}" for name in functions if name in _DOCS]
    return ("\n\nFrom the C API:\n" + "\n".join(texts)) if texts else ""


def _documented(*functions: str):
    """Appends the C functions' own texts from the header to a method's docstring."""
    def attach(method):
        method.__doc__ = (method.__doc__ or "").rstrip() + _c_doc(*functions)
        return method
    return attach


class ErrorCode(enum.IntEnum):
    """Why a call failed: the library's xmsolo_error codes."""
    OK = 0
    INVALID_ARGUMENT = 1
    BAD_RATE = 2
    NOT_XM = 3
    TRUNCATED = 4
    DAMAGED = 5
    UNSUPPORTED_CHANNELS = 6
    UNSUPPORTED_SONG_LENGTH = 7
    UNSUPPORTED_PATTERNS = 8
    UNSUPPORTED_INSTRUMENTS = 9
    UNSUPPORTED_SAMPLES = 10
    UNSUPPORTED_ROWS = 11
    UNSUPPORTED_TEMPO = 12
    NO_MEMORY = 13
    STREAM = 14
    FILE = 15
    TOO_LARGE = 16


class Error(Exception):
    """A failed call: .code is the library's ErrorCode (an int for a code this module does not know) and
    .text its text, e.g. "truncated XM module"."""

    def __init__(self, code: int, text: str) -> None:
        try:
            self.code: Union[ErrorCode, int] = ErrorCode(code)
        except ValueError:
            self.code = code
        self.text: str = text
        super().__init__(code, text)

    def __str__(self) -> str:
        return self.text


_native.set_error_type(Error)


class Effects(enum.IntEnum):
    """The rules a song plays by (xmsolo_effects)."""
    CLASSIC = _native.EFFECTS_CLASSIC
    FULL = _native.EFFECTS_FULL


class Option(enum.IntEnum):
    """Render settings (xmsolo_render_option); every one at its default renders the exact bytes."""
    STEREO_SEPARATION = 0  # percent, 0 .. 200; default 100
    GAIN_DB = 1            # -96 .. 36; default 0
    MONO = 2               # 1: both sides (left + right) / 2; default 0
    INTERPOLATION = 3      # an Interpolation; default LINEAR
    VOLUME_RAMPING = 4     # 1 (default) or 0
    TEMPO_FACTOR = 5       # 1/16 .. 16; default 1
    PITCH_FACTOR = 6       # 1/16 .. 16; default 1


class Interpolation(enum.IntEnum):
    """How a voice reads between the frames of its sample (xmsolo_interpolation)."""
    NONE = 0
    LINEAR = 1
    CUBIC = 2
    SINC = 3


class ChannelLevels(NamedTuple):
    """What one channel adds to the mix in the last block, at full scale 1.0 (xmsolo_channel_levels)."""
    peak_left: float
    peak_right: float
    rms_left: float
    rms_right: float


class Position(NamedTuple):
    """Where the last frame rendered lies in the song (xmsolo_position)."""
    order: int
    pattern: int
    row: int
    tick: int
    speed: int
    bpm: int
    frame: int
    seconds: float


class SongInfo(NamedTuple):
    """What the song is (xmsolo_song_info). name is decoded as Latin-1, so every byte maps to a character."""
    name: str
    channels: int
    song_length: int
    restart_position: int
    patterns: int
    instruments: int
    default_speed: int
    default_bpm: int
    linear_frequencies: bool
    rate: int


class ChannelState(NamedTuple):
    """One channel, for visuals and sync (xmsolo_channel_state)."""
    note: int
    instrument: int
    volume: int
    pan: int
    voice_volume: int
    active: bool
    muted: bool
    last_trigger_frame: int
    triggers: int


# Names in XM files carry no encoding; Latin-1 keeps every byte.
_NAME_ENCODING = "latin-1"

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview]


class Player:
    """One loaded song and its playback state. Made by xmsolo.open; close it (or use it as a context
    manager) to release it at once. A player is safe to share between threads (calls take turns);
    different players are independent."""

    def __init__(self, source: Source, rate: int = DEFAULT_RATE) -> None:
        if isinstance(source, (bytes, bytearray, memoryview)):
            self._handle = _native.open_memory(source, rate)
        elif isinstance(source, (str, os.PathLike)):
            self._handle = _native.open_file(os.fsencode(source), rate)
        else:
            raise TypeError(f"xmsolo.open takes a path or bytes, not {type(source).__name__}")

    # --- lifetime
    @_documented("xmsolo_close")
    def close(self) -> None:
        """Releases the player and its song; further calls raise ValueError. Closing twice is allowed."""
        self._handle.close()

    @property
    def closed(self) -> bool:
        return self._handle.closed

    def __enter__(self) -> "Player":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def _open(self) -> "_native.Handle":
        if self._handle.closed:
            raise ValueError("the player is closed")
        return self._handle

    # --- rendering
    @_documented("xmsolo_render_s16", "xmsolo_render_f32")
    def render(self, frames: int, dtype: "np.typing.DTypeLike" = np.int16) -> np.ndarray:
        """Renders up to frames stereo frames: an array of shape (n, 2), left first, int16 by default or
        float32 (1.0 = 16-bit full scale) with dtype=np.float32. n is frames while the song plays,
        fewer once it ends, then 0."""
        kind = np.dtype(dtype)
        if kind == np.int16:
            return self._open().render_s16(int(frames))
        if kind == np.float32:
            return self._open().render_f32(int(frames))
        raise ValueError(f"dtype must be int16 or float32, not {kind}")

    def render_all(self, dtype: "np.typing.DTypeLike" = np.int16,
                   max_seconds: float = RENDER_ALL_LIMIT_SECONDS) -> np.ndarray:
        """Renders from here to the song's end under the loop setting, at most max_seconds (a song that
        loops forever, or whose end is never found, stops there)."""
        limit = int(max_seconds * self.info.rate)
        chunks: List[np.ndarray] = []
        total = 0
        while total < limit:
            chunk = self.render(min(_CHUNK_FRAMES, limit - total), dtype)
            if len(chunk) == 0:
                break
            chunks.append(chunk)
            total += len(chunk)
        if not chunks:
            return np.zeros((0, 2), dtype=np.dtype(dtype))
        return np.concatenate(chunks)

    # --- loops and effects
    @property
    def loops(self) -> int:
        """How many passes to play (set only; reading gives the last value set, 1 at first)."""
        return getattr(self, "_loops", 1)

    @loops.setter
    def loops(self, passes: int) -> None:
        self.set_loops(passes)

    @_documented("xmsolo_set_loops")
    def set_loops(self, passes: int) -> None:
        """passes: 1 or more, or xmsolo.LOOP_FOREVER."""
        self._open().set_loops(int(passes))
        self._loops = int(passes)

    @property
    def loop_count(self) -> int:
        """How many times the song has restarted so far (xmsolo_loop_count)."""
        return self._open().loop_count()

    @property
    def ended(self) -> bool:
        """True once the song has ended under the loop setting (xmsolo_ended)."""
        return self._open().ended()

    @property
    def effects(self) -> Effects:
        """The effect set in use; setting it starts the song again (xmsolo_get_effects, xmsolo_set_effects)."""
        return Effects(self._open().effects())

    @effects.setter
    def effects(self, effects: Union[Effects, str]) -> None:
        self.set_effects(effects)

    @_documented("xmsolo_set_effects")
    def set_effects(self, effects: Union[Effects, str]) -> None:
        """effects: Effects.FULL or Effects.CLASSIC, or "full" or "classic"."""
        if isinstance(effects, str):
            try:
                effects = Effects[effects.upper()]
            except KeyError:
                raise ValueError(f"effects must be 'full' or 'classic', not {effects!r}") from None
        self._open().set_effects(int(effects))

    # --- position
    @property
    def position(self) -> Position:
        """Where the last frame rendered lies (xmsolo_get_position)."""
        return Position(*self._open().position())

    @_documented("xmsolo_seek_order", "xmsolo_seek_order_row")
    def seek(self, order: int, row: Optional[int] = None) -> None:
        """Moves to the start of order, or to row of order."""
        if row is None:
            self._open().seek_order(int(order))
        else:
            self._open().seek_order_row(int(order), int(row))

    @_documented("xmsolo_seek_seconds")
    def seek_seconds(self, seconds: float) -> None:
        """Moves to a time of the first pass, in seconds."""
        self._open().seek_seconds(float(seconds))

    # --- the song
    @property
    def info(self) -> SongInfo:
        """What the song is (xmsolo_get_song_info)."""
        fields = self._open().song_info()
        return SongInfo(fields[0].decode(_NAME_ENCODING), *fields[1:])

    @property
    def instrument_names(self) -> List[str]:
        """Every instrument's name, without trailing spaces (xmsolo_instrument_name)."""
        handle = self._open()
        return [handle.instrument_name(i).decode(_NAME_ENCODING) for i in range(self.info.instruments)]

    @property
    def orders(self) -> List[int]:
        """The pattern each order plays (xmsolo_order_pattern)."""
        handle = self._open()
        return [handle.order_pattern(i) for i in range(self.info.song_length)]

    @property
    def duration_frames(self) -> int:
        """Frames in one pass of the song at the player's rate (xmsolo_get_duration_frames)."""
        return self._open().duration_frames()

    @property
    def duration_seconds(self) -> float:
        return self.duration_frames / self.info.rate

    # --- channels
    @_documented("xmsolo_get_channel_state")
    def channel(self, channel: int) -> ChannelState:
        """The state of channel (0-based)."""
        return ChannelState(*self._open().channel_state(int(channel)))

    @property
    def channels(self) -> List[ChannelState]:
        """Every channel's state."""
        return [self.channel(c) for c in range(self.info.channels)]

    @_documented("xmsolo_enable_levels")
    def enable_levels(self, enabled: bool = True) -> None:
        """Turns the per-channel level measuring on (or off)."""
        self._open().enable_levels(bool(enabled))

    @_documented("xmsolo_get_channel_levels")
    def channel_levels(self, channel: int) -> ChannelLevels:
        """The levels of channel (0-based) in the last block rendered."""
        return ChannelLevels(*self._open().channel_levels(int(channel)))

    @property
    def levels(self) -> List[ChannelLevels]:
        """Every channel's levels."""
        return [self.channel_levels(c) for c in range(self.info.channels)]

    @_documented("xmsolo_set_render_option")
    def set_option(self, key: Union[Option, str], value: float) -> None:
        """Sets a render setting: an Option or its name, e.g. set_option("mono", 1)."""
        self._open().set_render_option(int(_option(key)), float(value))

    @_documented("xmsolo_get_render_option")
    def get_option(self, key: Union[Option, str]) -> float:
        """A render setting's current value."""
        return self._open().render_option(int(_option(key)))

    @_documented("xmsolo_set_channel_muted")
    def mute(self, channel: int, muted: bool = True) -> None:
        """Mutes (or with muted=False unmutes) channel (0-based)."""
        self._open().set_channel_muted(int(channel), bool(muted))


def open(source: Source, rate: int = DEFAULT_RATE) -> Player:  # noqa: A001 (the module's verb)
    """Loads a song from a path (str or os.PathLike) or from its bytes, for output at rate frames per
    second (8000 to 192000). Raises xmsolo.Error with the library's code and text when it does not load."""
    return Player(source, rate)


def _option(key: Union[Option, str]) -> Union[Option, int]:
    if isinstance(key, str):
        try:
            return Option[key.upper()]
        except KeyError:
            raise ValueError(f"unknown render option {key!r}") from None
    return key


def mix_kernels() -> str:
    """The mixing loops this process runs: "baseline", "avx2" or "avx512" (xmsolo_mix_kernels)."""
    return _native.mix_kernels()


def version() -> str:
    """The library's version, e.g. "1.0.0" (xmsolo_version_string)."""
    return _native.version_string()


open.__doc__ = (open.__doc__ or "") + _c_doc("xmsolo_open_memory", "xmsolo_open_file")
