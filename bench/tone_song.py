#!/usr/bin/env python3
"""Two small XM files whose sound shows at once what a player's key did, for measuring how soon it is heard.

tone.xm: channel 1 holds one steady square-wave note through order 0 (7.68 s) and is silenced at the
start of order 1 (another 7.68 s): pausing, muting channel 1, jumping to the next order or 10 s on, and
going on to the next file (silent.xm, which has no note at all) all turn the sound into silence, and a
lower volume lowers the steady level.

Usage as a module: write_songs(folder) -> (tone path, silent path).
"""
import os
import struct

ROWS = 64
SPEED = 6
BPM = 125  # 6 ticks of 20 ms: 0.12 s a row, 7.68 s a pattern
CHANNELS = 2
NOTE_C4 = 49
SET_VOLUME = 0x0C
SQUARE_HALF = 16       # frames of each half of the wave: 32 frames a period, 261 Hz at C-4
SQUARE_LEVEL = 64      # of 127: loud, far from clipping
SAMPLE_VOLUME = 48
CENTRE = 128
LOOP_FORWARD = 1
HEADER_SIZE = 276      # from the size field through the order table
INSTRUMENT_HEADER_SIZE = 263
SAMPLE_HEADER_SIZE = 40
LINEAR_FREQUENCIES = 1
EMPTY_CELL = 0x80      # packed cell with no field present


def text(value, size):
    return value.encode("ascii")[:size].ljust(size, b"\0")


def pattern(cells):
    """A packed pattern of ROWS rows; cells maps (row, channel) to (note, instrument, volume, effect, parameter)."""
    data = bytearray()
    for row in range(ROWS):
        for channel in range(CHANNELS):
            cell = cells.get((row, channel))
            if cell is None:
                data.append(EMPTY_CELL)
            else:
                data += bytes(cell)
    return struct.pack("<IBHH", 9, 0, ROWS, len(data)) + bytes(data)


def square_instrument():
    wave = [SQUARE_LEVEL] * SQUARE_HALF + [-SQUARE_LEVEL] * SQUARE_HALF
    deltas = bytearray()
    previous = 0
    for value in wave:
        deltas.append((value - previous) & 0xFF)
        previous = value
    header = struct.pack("<I22sBHI", INSTRUMENT_HEADER_SIZE, text("square", 22), 0, 1, SAMPLE_HEADER_SIZE)
    header += bytes(96)                       # every note plays sample 0
    header += bytes(48) + bytes(48)           # no envelope points
    header += bytes([0, 0, 0, 0, 0, 0, 0, 0])  # point counts, sustain and loop points
    header += bytes([0, 0])                   # envelopes off
    header += bytes([0, 0, 0, 0])             # no vibrato
    header += struct.pack("<H", 0)            # no fadeout
    header = header.ljust(INSTRUMENT_HEADER_SIZE, b"\0")
    sample = struct.pack("<IIIBbBBbB22s", len(wave), 0, len(wave), SAMPLE_VOLUME, 0, LOOP_FORWARD, CENTRE, 0, 0,
                         text("square", 22))
    return header + sample + bytes(deltas)


def module(name, orders, patterns):
    head = b"Extended Module: " + text(name, 20) + b"\x1a" + text("xmsolo bench", 20)
    head += struct.pack("<HIHHHHHHHH", 0x0104, HEADER_SIZE, len(orders), 0, CHANNELS, len(patterns), 1,
                        LINEAR_FREQUENCIES, SPEED, BPM)
    head += bytes(orders).ljust(256, b"\0")
    return head + b"".join(patterns) + square_instrument()


def write_songs(folder):
    tone = os.path.join(folder, "tone.xm")
    silent = os.path.join(folder, "silent.xm")
    note = {(0, 0): (NOTE_C4, 1, 0, 0, 0)}
    silence = {(0, 0): (0, 0, 0, SET_VOLUME, 0)}
    with open(tone, "wb") as f:
        f.write(module("tone", [0, 1], [pattern(note), pattern(silence)]))
    with open(silent, "wb") as f:
        f.write(module("silent", [0], [pattern({})]))
    return tone, silent


if __name__ == "__main__":
    import sys
    print(*write_songs(sys.argv[1] if len(sys.argv) > 1 else "."))
