"""Reading the runs' recordings: a WAV's left channel and a tone's level."""
import array
import math
import wave

RATE = 48000


def left(path):
    """The left channel of a 32-bit stereo WAV, as floats."""
    with wave.open(path) as w:
        assert w.getnchannels() == 2 and w.getsampwidth() == 4 and w.getframerate() == RATE, path
        a = array.array("i", w.readframes(w.getnframes()))
    return [v / 2147483648.0 for v in a[0::2]]


def level(x, at, n, freq):
    """Amplitude of freq in x[at:at+n] (Hann window, Goertzel)."""
    k = 2.0 * math.cos(2.0 * math.pi * freq / RATE)
    s1 = s2 = 0.0
    for i in range(n):
        w = 0.5 - 0.5 * math.cos(2.0 * math.pi * i / n)
        s0 = x[at + i] * w + k * s1 - s2
        s2, s1 = s1, s0
    power = s1 * s1 + s2 * s2 - k * s1 * s2
    return 2.0 * math.sqrt(max(power, 0.0)) / (n * 0.5)


def db(v):
    return 20.0 * math.log10(max(v, 1e-12))
