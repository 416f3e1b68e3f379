#!/usr/bin/env python3
"""Prints the loudness (RMS) and the pitch (Hz) of the first channel of a
WAV file: the pitch is the shortest lag whose autocorrelation comes within
10 % of the strongest one between 40 Hz and 2 kHz, refined by a parabola
through its neighbours. Silence prints a pitch of 0."""
import math
import struct
import sys
import wave

with wave.open(sys.argv[1]) as w:
    frames, channels, width, rate = w.getnframes(), w.getnchannels(), w.getsampwidth(), w.getframerate()
    raw = w.readframes(frames)
code = {2: "h", 4: "i"}[width]
values = struct.unpack("<%d%s" % (frames * channels, code), raw)
signal = [v / float(1 << (8 * width - 1)) for v in values[0::channels]]
rms = math.sqrt(sum(x * x for x in signal) / max(1, len(signal)))

pitch = 0.0
if rms > 1e-4:
    # The loudest half second.
    length = min(len(signal), rate // 2)
    best = max(range(0, len(signal) - length + 1, max(1, rate // 20)), key=lambda s: sum(x * x for x in signal[s:s + length:8]))
    part = signal[best:best + length]
    lags = range(rate // 2000, rate // 40)
    def corr(lag):
        return sum(part[i] * part[i + lag] for i in range(0, len(part) - lag))
    table = {lag: corr(lag) for lag in lags}
    strongest = max(table.values())
    lag = next(l for l in lags if table[l] >= 0.9 * strongest and table[l] >= table.get(l - 1, -1e9) and table[l] >= table.get(l + 1, -1e9))
    a, b, c = corr(lag - 1), table[lag], corr(lag + 1)
    shift = 0.5 * (a - c) / (a - 2 * b + c) if (a - 2 * b + c) != 0 else 0.0
    pitch = rate / (lag + shift)
print("%.5f %.2f" % (rms, pitch))
