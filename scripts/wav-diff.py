#!/usr/bin/env python3
"""How far one 16-bit mono WAV departs from another, relative to its signal.

    wav-diff.py REFERENCE.wav OTHER.wav [--window SECONDS] [--limit DB]

Prints the RMS of REFERENCE, the RMS of OTHER - REFERENCE sample by sample,
their ratio in dB over the whole file, and the worst window (by default 4 s,
stepped by 1 s): the window where the difference is loudest against the
reference's signal in that same window (windows whose signal is below -90 dB
of full scale are judged against the whole file's signal instead, so that a
silent stretch does not divide by nothing). The files must have the same
rate and length. With --limit, exits 1 when either figure is above LIMIT dB
(e.g. --limit -90).
"""
import argparse
import math
import sys
import wave
from array import array


def read(path):
    with wave.open(path, 'rb') as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 1:
            sys.exit('%s: not 16-bit mono' % path)
        rate = w.getframerate()
        samples = array('h')
        samples.frombytes(w.readframes(w.getnframes()))
    if sys.byteorder != 'little':
        samples.byteswap()
    return rate, samples


def db(ratio):
    return -math.inf if ratio == 0 else 20 * math.log10(ratio)


def main():
    p = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    p.add_argument('reference')
    p.add_argument('other')
    p.add_argument('--window', type=float, default=4.0, help='window length in seconds (4)')
    p.add_argument('--limit', type=float, help='fail above this many dB')
    a = p.parse_args()

    rate, ref = read(a.reference)
    rate2, other = read(a.other)
    if rate != rate2 or len(ref) != len(other):
        sys.exit('the files differ in rate or length: %d Hz x %d, %d Hz x %d' %
                 (rate, len(ref), rate2, len(other)))
    # Sums of squares per second: of the signal and of the difference.
    signal, diff = [], []
    same = ref == other
    for start in range(0, len(ref), rate):
        r = ref[start:start + rate]
        signal.append(float(sum(x * x for x in r)))
        if same:
            diff.append(0.0)
        else:
            o = other[start:start + rate]
            diff.append(float(sum((y - x) * (y - x) for x, y in zip(r, o))))
    n = max(len(ref), 1)
    signal_rms = math.sqrt(sum(signal) / n)
    diff_rms = math.sqrt(sum(diff) / n)
    whole = db(diff_rms / signal_rms) if signal_rms > 0 else (-math.inf if diff_rms == 0 else math.inf)

    span = max(1, int(round(a.window)))
    floor = 32768 * 10 ** (-90 / 20)
    worst, worst_at = -math.inf, 0
    for s in range(0, max(1, len(signal) - span + 1)):
        count = min(len(ref), (s + span) * rate) - s * rate
        if count <= 0:
            break
        w_signal = math.sqrt(sum(signal[s:s + span]) / count)
        w_diff = math.sqrt(sum(diff[s:s + span]) / count)
        against = w_signal if w_signal >= floor else signal_rms
        value = db(w_diff / against) if against > 0 else (-math.inf if w_diff == 0 else math.inf)
        if value > worst:
            worst, worst_at = value, s

    print('samples            %d (%.2f s at %d Hz)' % (len(ref), len(ref) / rate, rate))
    print('signal RMS         %.2f (%.1f dB of full scale)' % (signal_rms, db(signal_rms / 32768)))
    print('difference RMS     %.4f' % diff_rms)
    print('whole file         %.1f dB relative to the signal' % whole)
    print('worst %g s window   %.1f dB, from %d s' % (span, worst, worst_at))
    if a.limit is not None and (whole > a.limit or worst > a.limit):
        sys.exit(1)


if __name__ == '__main__':
    main()
