#!/usr/bin/python3
"""Listens to the built-in song by numbers: the mix, the spectrum, the held notes.

    measure_song.py SONG.txt ONCE.vgm [--build DIR] [--keep DIR]

ONCE.vgm is one pass of the song's module (`modtool render MODULE.bin OUT.wav
--once --vgm ONCE.vgm`). The log is rendered whole and once per channel with
every other channel's key bit cleared (a solo), through `vgm2wav` of the build
(default out/release). SONG.txt gives the orders and their times (speed and
break commands), and the section names from its `# section` comments.

Prints, per section: the loudness of the mix (K-weighted mean square, in LU
relative to the loudest section), the lead's share of the mix's power, the
kick and the hi-hat against the lead in dB; per 4-second window, the share of
the power at 100..400 Hz (what a small speaker still plays) and below 35 Hz
(what nobody hears), from the first note to the last write before the closing
rest; the sustaining notes held four seconds or longer; and the start-of-note
treble on the pad channels (the second difference's power in the 4 ms around
a key-on against the 40 ms before and after it, for notes over a sounding
one). Needs numpy (Debian: python3-numpy).
"""
import importlib.util
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

VGM_RATE = 44100
TICK = 65535 / 1193182  # seconds per tick at the timer's standard rate
CHANNELS = 9
NAMES = ['bass', 'kick', 'snare', 'hihat', 'lead', 'echo', 'pad1', 'pad2', 'arps']
OPS = [0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12]


# --- the song's timing ------------------------------------------------------------
def order_times(song_path):
    """[(start seconds, section name)] of every order, and the pass's end."""
    patterns, orders, sections, current, section = {}, [], {}, None, None
    for line in open(song_path):
        s = line.strip()
        if s.startswith('# section'):
            section = s[len('# section'):].strip()
        code = s.split(' #')[0] if not s.startswith('#') else ''
        w = code.split()
        if not w:
            continue
        if w[0] == 'order':
            orders += [int(x) for x in w[1:]]
        elif w[0] == 'pattern':
            current = int(w[1])
            patterns[current] = []
            sections[current] = section
        elif current is not None and len(w[0]) == 3 and w[0][2] == ':':
            cells = code.split(':', 1)[1].split('|')
            patterns[current].append([c.split() for c in cells])
    t, speed, out = 0.0, 6, []
    for o in orders:
        out.append((t, sections[o]))
        for row in patterns[o]:
            brk = False
            for cell in row:
                if len(cell) >= 4 and cell[2] in ('speed', '7'):
                    v = int(cell[3], 16)
                    if 1 <= v < 32:
                        speed = v
                if len(cell) >= 4 and cell[2] in ('break', '6'):
                    brk = True
            t += speed * TICK
            if brk:
                break
    return out, t


# --- the VGM log ----------------------------------------------------------------------
def load_log(path):
    """The log's header bytes, its writes (seconds, register, value) and its
    length in seconds, read by scripts/song-fit.py's reader."""
    here = os.path.dirname(os.path.abspath(__file__))
    found = importlib.util.spec_from_file_location(
        'song_fit', os.path.join(here, '..', '..', 'scripts', 'song-fit.py'))
    song_fit = importlib.util.module_from_spec(found)
    found.loader.exec_module(song_fit)
    data = open(path, 'rb').read()
    offset = int.from_bytes(data[0x34:0x38], 'little')
    writes, total = song_fit.writes(path)
    return data[:0x34 + offset if offset else 0x40], writes, total


def encode_log(header, writes, total):
    """A VGM log of these writes under the given header."""
    out = bytearray(header)
    now = 0
    for t, reg, val in writes + [(total, None, None)]:
        wait = int(round(t * VGM_RATE)) - now
        now += wait
        while wait > 0:
            step = min(wait, 65535)
            out += bytes([0x61]) + step.to_bytes(2, 'little')
            wait -= step
        if reg is not None:
            out += bytes([0x5A, reg, val])
    out += bytes([0x66])
    out[0x04:0x08] = (len(out) - 4).to_bytes(4, 'little')
    out[0x18:0x1C] = now.to_bytes(4, 'little')
    return bytes(out)


def solo(log, keep):
    """The log with the key bit cleared on every channel not in `keep`."""
    header, writes, total = log
    muted = [(t, reg, val & ~0x20 if 0xB0 <= reg <= 0xB8 and reg - 0xB0 not in keep else val)
             for t, reg, val in writes]
    return encode_log(header, muted, total)


def held_notes(writes, min_seconds=4.0):
    """Sustaining notes (EG type bit of the carrier) that stay audible long."""
    key = [False] * CHANNELS
    since = [0.0] * CHANNELS
    fnum = [0] * CHANNELS
    block = [0] * CHANNELS
    level = [63] * CHANNELS
    sustain = [False] * CHANNELS
    out = []

    def close(c, t):
        if key[c] and sustain[c] and t - since[c] >= min_seconds:
            f = fnum[c] * 49716 / 2 ** (20 - block[c])
            out.append((since[c], t, c, f))

    for t, reg, val in writes:
        if 0xA0 <= reg <= 0xA8:
            fnum[reg - 0xA0] = (fnum[reg - 0xA0] & 0x300) | val
        elif 0xB0 <= reg <= 0xB8:
            c = reg - 0xB0
            on = bool(val & 0x20)
            fnum[c] = (fnum[c] & 0xFF) | ((val & 3) << 8)
            if on and not key[c]:
                since[c] = t
                block[c] = (val >> 2) & 7
            elif not on and key[c]:
                close(c, t)
            key[c] = on
        elif 0x40 <= reg <= 0x55 or 0x20 <= reg <= 0x35:
            for c, op in enumerate(OPS):
                if reg & 0x1F == op + 3:
                    if reg >= 0x40:
                        quiet = (val & 0x3F) >= 48
                        if quiet and level[c] < 48:
                            close(c, t)
                            key[c] = False  # inaudible from here
                        level[c] = val & 0x3F
                    else:
                        sustain[c] = bool(val & 0x20)
    return out


def key_ons(writes, channels):
    """Times of the key-on edges (a note's start) on the given channels."""
    key = [False] * CHANNELS
    out = []
    for t, reg, val in writes:
        if 0xB0 <= reg <= 0xB8:
            c = reg - 0xB0
            on = bool(val & 0x20)
            if on and not key[c] and c in channels:
                out.append(t)
            key[c] = on
    return out


# --- the sound --------------------------------------------------------------------------
def render(build, vgm_bytes, tmp, name):
    vgm = os.path.join(tmp, name + '.vgm')
    wav = os.path.join(tmp, name + '.wav')
    open(vgm, 'wb').write(vgm_bytes)
    subprocess.run([os.path.join(build, 'vgm2wav'), vgm, wav], check=True, stdout=subprocess.DEVNULL)
    with wave.open(wav, 'rb') as w:
        rate = w.getframerate()
        x = np.frombuffer(w.readframes(w.getnframes()), '<i2').astype(np.float64) / 32768
    return x, rate


def k_weight(freqs, rate):
    """|H|^2 of the loudness weighting (a high shelf and a high pass) at `freqs`."""
    def biquad_power(b, a):
        z = np.exp(-2j * np.pi * freqs / rate)
        h = (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z)
        return np.abs(h) ** 2

    g, f0, q = 3.99984385397, 1681.97445, 0.7071752369554193
    k = np.tan(np.pi * f0 / rate)
    vh, vb = 10 ** (g / 20), 10 ** (g / 20) ** 0.4996667741545416
    a0 = 1 + k / q + k * k
    shelf = biquad_power([(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0],
                         [1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0])
    f0, q = 38.13547087613982, 0.5003270373253953
    k = np.tan(np.pi * f0 / rate)
    a0 = 1 + k / q + k * k
    high = biquad_power([1, -2, 1], [1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0])
    return shelf * high


def spectra(x, rate, size=4096):
    """Power spectra of consecutive blocks, and the blocks' start times."""
    n = len(x) // size
    blocks = x[:n * size].reshape(n, size) * np.hanning(size)
    return np.abs(np.fft.rfft(blocks, axis=1)) ** 2, np.arange(n) * size / rate, np.fft.rfftfreq(size, 1 / rate)


def db(v):
    return 10 * np.log10(max(v, 1e-20))


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        sys.exit(__doc__)
    build = args[args.index('--build') + 1] if '--build' in args else 'out/release'
    song, vgm_path = args[0], args[1]
    orders, music_end = order_times(song)
    log = load_log(vgm_path)
    writes = log[1]
    first = next(t for t, reg, val in writes if 0xB0 <= reg <= 0xB8 and val & 0x20)
    # the music ends at its last write before the render's closing silence
    # (the rest after the last chord writes nothing)
    stamps = [t for t, _, _ in writes]
    last_write = max(t for t in stamps if t < stamps[-1] - 0.01) - first
    tmp = args[args.index('--keep') + 1] if '--keep' in args else tempfile.mkdtemp(prefix='measure_song_')
    os.makedirs(tmp, exist_ok=True)

    mix, rate = render(build, encode_log(*log), tmp, 'mix')
    solos = [render(build, solo(log, {c}), tmp, NAMES[c])[0] for c in range(CHANNELS)]
    power, times, freqs = spectra(mix, rate)
    kw = k_weight(freqs, rate)
    solo_k = [(spectra(s, rate)[0] * kw).sum(axis=1) for s in solos]
    mix_k = (power * kw).sum(axis=1)
    times = times - first  # song time: 0 at the first key-on

    # sections: consecutive orders with the same name
    sections = []
    for t, name in orders:
        if sections and sections[-1][2] == name:
            continue
        if sections:
            sections[-1][1] = t
        sections.append([t, music_end, name])
    print('section          start    loudness  lead share  kick-lead  hat-lead')
    rows = []
    for a, b, name in sections:
        sel = (times >= a) & (times < b)
        mixp = mix_k[sel].mean()
        lead = solo_k[4][sel].mean()
        rows.append((name, a, db(mixp), lead / mixp, db(solo_k[1][sel].mean()) - db(lead),
                     db(solo_k[3][sel].mean()) - db(lead), lead > mixp * 1e-3))
    top = max(r[2] for r in rows)
    for name, a, loud, share, kick, hat, has_lead in rows:
        if has_lead:
            print('%-14s %6.1f s  %+6.1f LU  %8.0f %%  %6.1f dB  %6.1f dB' % (name, a, loud - top, 100 * share, kick, hat))
        else:
            print('%-14s %6.1f s  %+6.1f LU         - (no lead)' % (name, a, loud - top))

    # 4-second windows from the first note to the end of the music
    per = int(round(4 * rate / 4096))
    band = (freqs >= 100) & (freqs <= 400)
    sub = freqs < 35
    low_band, high_sub = [], []
    for i in range(0, len(times) - per + 1, per):
        t = times[i]
        if t < 0 or t + 4 > last_write:
            continue
        p = power[i:i + per].sum(axis=0)
        total = p.sum()
        low_band.append((p[band].sum() / total, t))
        high_sub.append((p[sub].sum() / total, t))
    lb, hs = min(low_band), max(high_sub)
    print('\n100..400 Hz share of the power, 4 s windows: lowest %.0f %% (at %.0f s), median %.0f %%' % (
        100 * lb[0], lb[1], 100 * np.median([v for v, _ in low_band])))
    print('below 35 Hz: highest %.1f %% (at %.0f s)' % (100 * hs[0], hs[1]))
    thin = [t for v, t in low_band if v < 0.10]
    if thin:
        print('  windows under 10 %%: %s' % ', '.join('%.0f' % t for t in thin))

    print('\nsustaining notes held 4 s or longer:')
    for a, b, c, f in held_notes(writes):
        print('  %-5s %6.1f .. %6.1f s  %5.0f Hz' % (NAMES[c], a - first, b - first, f))

    # start-of-note bursts on the pads: the treble (second difference) in the
    # 4 ms around a key-on against the 40 ms before and after it
    print('\npad note starts, treble around the key-on against the note before and after it:')
    for c in (6, 7, 8):
        h = np.diff(solos[c], 2)
        res = []
        for t in key_ons(writes, {c}):
            i = int(t * rate)
            if i < 3000 or i + 3000 > len(h):
                continue
            ref = np.mean(np.concatenate([h[i - 2000:i - 200], h[i + 500:i + 2500]]) ** 2)
            if ref < 1e-12:
                continue  # a note out of silence
            res.append(db(np.mean(h[i - 100:i + 100] ** 2) / ref))
        if res:
            print('  %-5s %4d notes: median %+5.1f dB, 90th percentile %+5.1f dB, largest %+5.1f dB' % (
                NAMES[c], len(res), np.median(res), np.percentile(res, 90), max(res)))


if __name__ == '__main__':
    main()
