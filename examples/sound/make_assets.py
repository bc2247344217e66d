#!/usr/bin/env python3
"""Writes the sound example's sounds into assets/: click.wav, a 20 ms
click of 16-bit PCM at full scale, and tune.ogg, a 0.4 s Ogg Vorbis tune of
two notes encoded through the system's libsndfile."""
import ctypes
import ctypes.util
import math
import os
import struct
import wave

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "assets")
RATE = 22050


def click():
    frames = int(RATE * 0.02)
    # A square click: full positive scale, then full negative, so the played
    # samples show its volume plainly.
    samples = [32767 if (i // 20) % 2 == 0 else -32767 for i in range(frames)]
    with wave.open(os.path.join(HERE, "click.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % frames, *samples))


class SfInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


def tune():
    lib = ctypes.CDLL(ctypes.util.find_library("sndfile") or "libsndfile.so.1")
    lib.sf_open.restype = ctypes.c_void_p
    lib.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(SfInfo)]
    lib.sf_writef_float.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float), ctypes.c_int64]
    lib.sf_close.argtypes = [ctypes.c_void_p]
    info = SfInfo(0, RATE, 1, 0x200000 | 0x0060, 0, 0)  # Ogg, Vorbis
    handle = lib.sf_open(os.path.join(HERE, "tune.ogg").encode(), 0x20, ctypes.byref(info))
    if not handle:
        raise SystemExit("libsndfile cannot write Ogg Vorbis")
    notes = [440.0, 660.0]
    per_note = int(RATE * 0.2)
    samples = [0.4 * math.sin(2 * math.pi * notes[i // per_note] * i / RATE) for i in range(per_note * 2)]
    buffer = (ctypes.c_float * len(samples))(*samples)
    lib.sf_writef_float(handle, buffer, len(samples))
    lib.sf_close(handle)


if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    click()
    tune()
