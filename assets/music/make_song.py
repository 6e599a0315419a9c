#!/usr/bin/python3
"""Writes a first draft of the built-in song in the song source format (FORMAT.md).

    make_song.py [OUT.txt] [--force]    (default: song.draft.txt next to this script)

song.txt is the song's one source, edited by hand; this script made its
first draft and never overwrites it (an existing song.txt is refused unless
--force is given).

The song is composed here as code: chord progressions, themes and drum
grooves, arranged in sections (intro, build, main theme, interlude, a
half-time break, second build, return, climax, outro). Every order gets its
own pattern, and the parts are varied from one pass to the next (bass rhythm,
drum fills, ornaments, echoes, octaves, brightness), so little repeats
literally. Every held note is ended where its part or its section ends, and
the pads' volumes live in instruments of their own (see bake_pad_levels).

Timing: speed 2 at the timer's standard rate (about 18.2 ticks per second),
so a row is a sixteenth note at about 137 BPM and a 64-row pattern is four
bars. The break runs at speed 4 (half time) for three patterns, the last of
them cut to two bars by a pattern break. The music of one pass takes 6,608
ticks, about 363 seconds, and ends a few seconds before the show stops the
music; a slow silent rest of about 8 seconds follows it, in which the show
stops, so the song is heard once, whole, and its start does not come round
again. A whole pass with that rest takes 6,752 ticks.
"""
import os
import sys

ROWS = 64
CHANNELS = 9
BAR = 16

# --- channels ---------------------------------------------------------------
BASS, KICK, SNARE, HAT, LEAD, ECHO, PAD1, PAD2, ARPS = range(9)

# --- instruments (number, name, modulator, carrier, channel) ------------------
INSTRUMENTS = [
    (1, "bass",
     dict(mult=1, ksl=1, level=31, attack=15, decay=5, sustainlevel=6, release=6),
     dict(mult=1, level=16, attack=15, decay=3, sustainlevel=4, release=6),
     dict(feedback=3, connection=0)),
    (2, "kick",
     dict(mult=0, level=38, attack=15, decay=10, sustainlevel=15, release=15),
     dict(mult=1, level=0, attack=15, decay=6, sustainlevel=15, release=8),
     dict(feedback=3, connection=0)),
    (3, "snare",
     dict(mult=15, level=2, attack=15, decay=7, sustainlevel=15, release=7),
     dict(mult=2, level=6, attack=15, decay=8, sustainlevel=15, release=8),
     dict(feedback=7, connection=1)),
    (4, "hihat",
     dict(mult=15, level=0, attack=15, decay=11, sustainlevel=15, release=11),
     dict(mult=15, level=2, attack=15, decay=10, sustainlevel=15, release=10),
     dict(feedback=7, connection=0)),
    (5, "lead",
     dict(mult=1, vibrato=1, sustain=1, level=27, attack=14, decay=3, sustainlevel=4, release=5),
     dict(mult=1, vibrato=1, sustain=1, level=10, attack=14, decay=2, sustainlevel=2, release=6),
     dict(feedback=6, connection=0)),
    (6, "pad",
     dict(mult=1, tremolo=1, sustain=1, level=36, attack=5, decay=2, sustainlevel=3, release=4),
     dict(mult=1, vibrato=1, sustain=1, level=6, attack=5, decay=1, sustainlevel=2, release=5),
     dict(feedback=3, connection=0)),
    (7, "pluck",
     dict(mult=2, level=28, attack=15, decay=6, sustainlevel=8, release=6),
     dict(mult=1, level=0, attack=15, decay=5, sustainlevel=10, release=6),
     dict(feedback=4, connection=0)),
    (8, "bell",
     dict(mult=7, level=32, attack=15, decay=4, sustainlevel=10, release=4),
     dict(mult=2, level=0, attack=15, decay=3, sustainlevel=12, release=4),
     dict(feedback=0, connection=0)),
    (9, "tom",
     dict(mult=0, level=50, attack=15, decay=9, sustainlevel=15, release=15),
     dict(mult=1, level=2, attack=15, decay=6, sustainlevel=15, release=7),
     dict(feedback=4, connection=0)),
    (10, "open hat",
     dict(mult=15, level=0, attack=15, decay=6, sustainlevel=15, release=6),
     dict(mult=15, level=8, attack=15, decay=5, sustainlevel=15, release=5),
     dict(feedback=7, connection=0)),
    (11, "strings",
     dict(mult=1, vibrato=1, sustain=1, level=30, attack=6, decay=1, sustainlevel=2, release=5),
     dict(mult=1, vibrato=1, sustain=1, level=3, attack=7, decay=1, sustainlevel=1, release=5),
     dict(feedback=6, connection=0)),
    (12, "acid",
     dict(mult=1, sustain=1, level=18, attack=15, decay=7, sustainlevel=9, release=6),
     dict(mult=1, sustain=1, level=0, attack=15, decay=4, sustainlevel=5, release=6),
     dict(feedback=6, connection=0)),
    (13, "echo lead",
     dict(mult=2, vibrato=1, sustain=1, level=34, attack=13, decay=3, sustainlevel=5, release=5),
     dict(mult=1, vibrato=1, sustain=1, level=2, attack=13, decay=2, sustainlevel=3, release=6),
     dict(feedback=4, connection=0)),
    (14, "riser",
     dict(mult=1, level=40, attack=15, decay=0, sustainlevel=0, release=3),
     dict(mult=1, sustain=1, level=8, attack=4, decay=0, sustainlevel=0, release=3),
     dict(feedback=6, connection=0)),
    (15, "chip arp",
     dict(mult=2, sustain=1, level=30, attack=15, decay=3, sustainlevel=4, release=6),
     dict(mult=1, sustain=1, level=14, attack=15, decay=2, sustainlevel=3, release=6),
     dict(feedback=5, connection=0)),
]
(I_BASS, I_KICK, I_SNARE, I_HAT, I_LEAD, I_PAD, I_PLUCK, I_BELL, I_TOM, I_OHAT, I_STR, I_ACID, I_ECHO, I_RISER,
 I_CHIP) = range(1, 16)

# --- commands -----------------------------------------------------------------
ARP_CMD, UP, DOWN, LEVELS, VOL, JUMP, BREAK, SPEED, EXT = 0, 1, 2, 3, 4, 5, 6, 7, 9
DIGIT_COMMANDS = (0, 3, 9)
COMMAND_NAMES = {0: 'arp', 1: 'up', 2: 'down', 3: 'levels', 4: 'vol', 5: 'jump', 6: 'break', 7: 'speed',
                 8: 'porta', 9: 'ext'}
NAMES = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-']
PC = {'c': 0, 'c#': 1, 'db': 1, 'd': 2, 'd#': 3, 'eb': 3, 'e': 4, 'f': 5, 'f#': 6, 'gb': 6,
      'g': 7, 'g#': 8, 'ab': 8, 'a': 9, 'a#': 10, 'bb': 10, 'b': 11}


def pitch(name):
    """'a4' -> a pitch number octave * 12 + semitone."""
    return int(name[-1]) * 12 + PC[name[:-1]]


class Pattern:
    def __init__(self, section=''):
        self.section = section
        self.cells = [[None] * CHANNELS for _ in range(ROWS)]
        # rows where a held note is meant to stop (may lie beyond row 63:
        # then in the next pattern), per channel
        self.ends = [set() for _ in range(CHANNELS)]

    def put(self, row, ch, note=None, ins=None, cmd=None, par=0, force=False):
        if not 0 <= row < ROWS:
            return
        if self.cells[row][ch] is not None and not force:
            return
        if note is not None:
            note = max(0, min(7 * 12 + 11, note))
        self.cells[row][ch] = (note, ins, cmd, par)

    def end(self, row, ch):
        self.ends[ch].add(row)

    def text(self, number):
        lines = ["# section " + self.section, "pattern %d" % number]
        for r in range(ROWS):
            cells = []
            for c in range(CHANNELS):
                cell = self.cells[r][c]
                if cell is None:
                    cells.append("...")
                    continue
                note, ins, cmd, par = cell
                n = "---" if note is None else NAMES[note % 12] + str(note // 12)
                i = ".." if ins is None else "%02d" % ins
                if cmd is None:
                    cp = ".      .."
                elif cmd in DIGIT_COMMANDS:
                    cp = "%-6s %d%d" % (COMMAND_NAMES[cmd], par // 10, par % 10)
                else:
                    cp = "%-6s %02X" % (COMMAND_NAMES[cmd], par)
                cells.append("%s %s %s" % (n, i, cp))
            lines.append(("%02d: " % r + " | ".join("%-16s" % c for c in cells)).rstrip())
        return "\n".join(lines)


# --- harmony ------------------------------------------------------------------
CHORDS = {
    'Am': (9, (0, 3, 7)), 'F': (5, (0, 4, 7)), 'C': (0, (0, 4, 7)), 'G': (7, (0, 4, 7)),
    'Em': (4, (0, 3, 7)), 'E': (4, (0, 4, 7)), 'Dm': (2, (0, 3, 7)), 'Bb': (10, (0, 4, 7)),
    'E7': (4, (0, 4, 10)), 'Am7': (9, (0, 3, 10)), 'Fmaj7': (5, (0, 4, 11)), 'Dm7': (2, (0, 3, 10)),
    'Gsus': (7, (0, 5, 7)), 'Esus': (4, (0, 5, 7)), 'Cmaj7': (0, (0, 4, 11)), 'G6': (7, (0, 4, 9)),
    'Em7': (4, (0, 3, 10)), 'Dm9': (2, (0, 3, 14)), 'Fadd9': (5, (0, 4, 14)), 'Am9': (9, (0, 3, 14)),
}

# Richer colours of the same chords, for the later passes of a theme.
COLOURS = [
    {},
    {'Am': 'Am7', 'F': 'Fmaj7', 'Dm': 'Dm7', 'C': 'Cmaj7', 'G': 'G6', 'Em': 'Em7'},
    {'Am': 'Am9', 'F': 'Fadd9', 'Dm': 'Dm9', 'G': 'Gsus', 'E': 'E7'},
    {'Am': 'Am7', 'F': 'Fadd9', 'C': 'Cmaj7', 'G': 'G6', 'E': 'Esus'},
]


def colour(names, k):
    table = COLOURS[k % len(COLOURS)]
    return [table.get(n, n) for n in names]


def chord_tones(name, low):
    """Pitches of the chord at or above `low`, ascending (three notes)."""
    root, ivals = CHORDS[name]
    base = low - ((low - root) % 12)
    tones = sorted(base + i for i in ivals)
    return [t if t >= low else t + 12 for t in tones]


def voicing(name, centre):
    """Three chord tones close to `centre` (smooth voice leading)."""
    root, ivals = CHORDS[name]
    out = []
    for i in ivals:
        pc = (root + i) % 12
        cands = [o * 12 + pc for o in range(0, 8)]
        out.append(min(cands, key=lambda p: abs(p - centre)))
    return sorted(out)


def bass_root(name, octave=2):
    return octave * 12 + CHORDS[name][0]


# --- melodies -------------------------------------------------------------------
def phrase(text):
    """'e5:4 a4:2 r:2' -> list of (row offset, pitch or None, length)."""
    out, t = [], 0
    for tok in text.split():
        n, length = tok.split(':')
        length = int(length)
        out.append((t, None if n == 'r' else pitch(n), length))
        t += length
    return out


THEME_A = [
    phrase("e5:4 a4:2 b4:2 c5:4 b4:2 a4:2"),
    phrase("c5:6 a4:2 f4:4 a4:2 c5:2"),
    phrase("g5:4 e5:2 d5:2 c5:4 d5:2 e5:2"),
    phrase("d5:8 b4:4 g4:4"),
    phrase("e5:4 a5:4 g5:2 e5:2 c5:4"),
    phrase("f5:4 e5:2 d5:2 c5:4 a4:4"),
    phrase("b4:4 d5:4 g5:4 f5:2 d5:2"),
    phrase("e5:12 g#4:2 b4:2"),
]
THEME_A_CHORDS = ['Am', 'F', 'C', 'G', 'Am', 'F', 'G', 'E']

THEME_B = [
    phrase("a5:2 r:2 a5:2 g5:2 f5:4 c5:4"),
    phrase("b4:2 d5:2 g5:4 f5:2 e5:2 d5:4"),
    phrase("e5:8 c5:4 e5:4"),
    phrase("a5:6 g5:2 e5:4 r:4"),
    phrase("f5:4 d5:2 a4:2 d5:4 f5:4"),
    phrase("g5:4 e5:2 b4:2 e5:4 g5:4"),
    phrase("a5:4 g5:2 f5:2 e5:2 d5:2 c5:4"),
    phrase("b4:4 g#4:4 e5:8"),
]
THEME_B_CHORDS = ['F', 'G', 'Am', 'Am', 'Dm', 'Em', 'F', 'E']

THEME_C = [  # the interlude: a riff over a darker progression
    phrase("a4:3 c5:3 e5:2 d5:3 c5:3 b4:2"),
    phrase("c5:3 b4:3 a4:2 e4:8"),
    phrase("f4:3 a4:3 c5:2 b4:3 a4:3 g#4:2"),
    phrase("a4:16"),
    phrase("d5:3 f5:3 a5:2 g5:3 f5:3 e5:2"),
    phrase("c5:3 e5:3 a5:2 g#5:8"),
    phrase("f5:3 e5:3 d5:2 c5:3 b4:3 c5:2"),
    phrase("b4:8 e5:8"),
]
THEME_C_CHORDS = ['Am', 'Am', 'Dm', 'Am', 'Dm', 'Am', 'F', 'E']

CLIMAX = [
    phrase("a5:2 b5:2 c6:4 b5:2 a5:2 e5:4"),
    phrase("d5:2 e5:2 g5:4 f5:2 e5:2 d5:4"),
    phrase("c5:2 d5:2 f5:4 e5:2 d5:2 c5:4"),
    phrase("b4:4 g#4:4 b4:4 e5:4"),
    phrase("c6:4 b5:2 a5:2 e6:4 c6:4"),
    phrase("b5:4 a5:2 g5:2 d6:4 b5:4"),
    phrase("a5:4 g5:2 f5:2 c6:4 a5:4"),
    phrase("g#5:8 b5:4 e6:4"),
]
CLIMAX_CHORDS = ['Am', 'G', 'F', 'E', 'Am', 'G', 'F', 'E']

BREAK_MELODY = [
    phrase("d5:4 f5:4 a5:8"),
    phrase("c6:4 b5:4 a5:8"),
    phrase("f5:4 a5:4 c6:4 a5:4"),
    phrase("g#5:8 e5:8"),
    phrase("a5:4 g5:4 f5:8"),
    phrase("e5:4 g5:4 c6:8"),
    phrase("d6:4 c6:4 a5:4 f5:4"),
    phrase("e5:16"),
    phrase("a5:8 e5:8"),
    phrase("f5:8 c5:8"),
    phrase("d5:4 e5:4 f5:4 a5:4"),
]
BREAK_CHORDS = ['Dm', 'Am', 'F', 'E', 'F', 'C', 'Dm', 'E', 'Am', 'F', 'Dm7', 'E']


def ornament(bar, seed):
    """Splits long notes into a neighbour-note turn or repeated notes."""
    out = []
    for i, (t, n, length) in enumerate(bar):
        if n is not None and length >= 4 and (i + seed) % 2 == 0:
            step = 2 if (i + seed) % 3 else 1
            out.append((t, n, length - 2))
            out.append((t + length - 2, n + step if (seed + i) % 4 else n - step, 1))
            out.append((t + length - 1, n, 1))
        else:
            out.append((t, n, length))
    return out


def transpose(bar, semis):
    return [(t, None if n is None else n + semis, l) for t, n, l in bar]


# --- parts ----------------------------------------------------------------------------
def put_melody(p, ch, bars, ins, vol=None, octave=0, rests=True, bend=0, first_bar=0, levels=None):
    for b, bar in enumerate(bars):
        base = (first_bar + b) * BAR
        for k, (t, n, length) in enumerate(bar):
            r = base + t
            if n is None:
                if rests:
                    p.put(r, ch, None, None, VOL, 0)
                continue
            if levels is not None:
                p.put(r, ch, n + 12 * octave, ins, LEVELS, levels)
            elif vol is not None:
                p.put(r, ch, n + 12 * octave, ins, VOL, vol)
            else:
                p.put(r, ch, n + 12 * octave, ins)
            p.end(r + length, ch)
            # a falling bend into the next phrase on long closing notes
            if bend and length >= 8 and k == len(bar) - 1:
                p.put(r + length - 2, ch, None, None, DOWN, bend)
                p.put(r + length - 1, ch, None, None, DOWN, bend)


def put_echo(p, src, dst, delay, vol, rows=ROWS, transpose_by=0, ins=I_ECHO):
    """Copies the notes of channel src, delayed and quieter, to channel dst."""
    for e in p.ends[src]:
        p.end(e + delay, dst)
    for r in range(rows - delay):
        cell = p.cells[r][src]
        if cell and cell[0] is not None:
            p.put(r + delay, dst, cell[0] + transpose_by, ins, VOL, vol)


def put_pad(p, chords, vol, centre=57, chans=(PAD1, PAD2, ARPS), ins=I_PAD, every=BAR, offset=0):
    for b, name in enumerate(chords):
        tones = voicing(name, centre + (b % 2) * 0)
        for j, ch in enumerate(chans):
            if j < len(tones):
                p.put(b * every + offset, ch, tones[j], ins, VOL, vol)


def put_arp(p, chords, ins, vol, figure, low=57, step=2, ch=ARPS, start_bar=0):
    """Broken chords: `figure` indexes the chord tones (3, 4 = an octave up)."""
    for b, name in enumerate(chords):
        tones = chord_tones(name, low)
        tones = tones + [t + 12 for t in tones]
        for k in range(BAR // step):
            idx = figure[k % len(figure)]
            if idx is None:
                continue
            r = (start_bar + b) * BAR + k * step
            p.put(r, ch, tones[idx], ins, VOL, vol if k % 4 else min(63, vol + 6))


BASS_RHYTHMS = {
    # (row, semitones above the root, octave up)
    'whole': [(0, 0, 0)],
    'half': [(0, 0, 0), (8, 0, 0)],
    'drive': [(r, 0, 0) for r in range(0, 16, 2)],
    'octave': [(0, 0, 0), (2, 0, 1), (4, 0, 0), (6, 0, 1), (8, 0, 0), (10, 0, 1), (12, 0, 0), (14, 0, 1)],
    'synco': [(0, 0, 0), (3, 0, 0), (6, 7, 0), (8, 0, 1), (10, 0, 0), (14, 7, 0)],
    'gallop': [(0, 0, 0), (3, 0, 0), (4, 0, 1), (8, 0, 0), (11, 0, 0), (12, 7, 0), (14, 0, 1)],
    'walk': [(0, 0, 0), (4, 7, 0), (8, 0, 1), (12, 10, 0)],
    'funk': [(0, 0, 0), (2, 0, 1), (5, 0, 0), (7, 10, 0), (8, 0, 0), (10, 0, 1), (13, 7, 0), (15, 0, 1)],
}


def put_bass(p, chords, rhythm, vol=None, sweep=None, ins=I_BASS, octave=2, approach=False):
    pattern = BASS_RHYTHMS[rhythm]
    for b, name in enumerate(chords):
        root = bass_root(name, octave)
        for k, (r, semis, up) in enumerate(pattern):
            row = b * BAR + r
            n = root + semis + 12 * up
            if sweep is not None:
                u = sweep[(b * len(pattern) + k) % len(sweep)]
                p.put(row, BASS, n, ins, LEVELS, u)
            elif vol is not None:
                p.put(row, BASS, n, ins, VOL, vol)
            else:
                p.put(row, BASS, n, ins)
        if approach and b + 1 < len(chords):
            # a chromatic step into the next chord's root on the last sixteenth
            nxt = bass_root(chords[b + 1], octave)
            p.put(b * BAR + 15, BASS, nxt - 1 if nxt - 1 != root else nxt + 1, ins, force=True)


def put_kick(p, bars, rows_in_bar, vol=0x3F, drop=0x60, skip_bars=()):
    for b in range(bars):
        if b in skip_bars:
            continue
        for r in rows_in_bar:
            row = b * BAR + r
            p.put(row, KICK, pitch('a2'), I_KICK, DOWN, drop)
            p.put(row + 1, KICK, None, None, DOWN, drop)


def put_snare(p, bars, rows_in_bar, vol=0x3A, note='a3', skip_bars=()):
    for b in range(bars):
        if b in skip_bars:
            continue
        for r in rows_in_bar:
            p.put(b * BAR + r, SNARE, pitch(note), I_SNARE, VOL, vol)


def put_hats(p, bars, step, vol, accent, ins=I_HAT, offset=0, note='c7', open_rows=()):
    # noise is loud for its level: the hats sit a little under the rest
    vol, accent = min(63, vol + 8), min(63, accent + 8)
    for b in range(bars):
        for r in range(offset, BAR, step):
            row = b * BAR + r
            if r in open_rows:
                p.put(row, HAT, pitch('a6'), I_OHAT, VOL, vol)
            else:
                p.put(row, HAT, pitch(note), ins, VOL, accent if r % 4 == 0 else vol)


def snare_roll(p, start, length, vol0, vol1, step=1, note='a3'):
    n = max(1, (length + step - 1) // step)
    for k in range(n):
        v = vol0 + (vol1 - vol0) * k // max(1, n - 1)
        p.put(start + k * step, SNARE, pitch(note), I_SNARE, VOL, v, force=True)


def tom_fill(p, start, notes=('a3', 'f3', 'd3', 'a2')):
    for k, n in enumerate(notes):
        p.put(start + 2 * k, KICK, pitch(n), I_TOM, DOWN, 0x20, force=True)


def riser(p, ch, start, length, note='a3', speed=6):
    p.put(start, ch, pitch(note), I_RISER, VOL, 0x30, force=True)
    p.end(start + length, ch)  # it stops at its top
    for r in range(start, start + length):
        if r != start:
            p.put(r, ch, None, None, UP, speed, force=True)


# --- sections ---------------------------------------------------------------------
def intro(k):
    p = Pattern()
    chords = [['Am', 'F', 'Dm', 'Am'], ['Am', 'F', 'C', 'Esus'], ['Am', 'Fmaj7', 'Dm7', 'E'], ['Dm', 'F', 'Gsus', 'E']][k]
    if k == 0:
        # the first row sets speed 2 and the standard timer rate
        p.put(0, HAT, None, None, SPEED, 2)
        p.put(0, SNARE, None, None, SPEED, 0)
        put_pad_bar(p, 0, 'Am', 0x18)
        p.put(0, LEAD, None, None, EXT, 10)  # normal vibrato depth, also when the song comes round again
        # the pads swell in bar by bar
        for b, name in enumerate(chords):
            if b == 0:
                continue
            v = 0x18 + 6 * b
            put_pad_bar(p, b, name, v)
        p.put(0, BASS, pitch('a2'), I_STR, VOL, 0x30)
        p.put(32, BASS, pitch('c3'), I_STR, VOL, 0x34)
        p.put(48, BASS, pitch('g2'), I_STR, VOL, 0x36)
        for r, n in ((8, 'e6'), (24, 'c6'), (40, 'g5'), (56, 'd6')):
            p.put(r, ECHO, pitch(n), I_BELL, VOL, 0x24 + r // 4)
    else:
        put_pad(p, chords, 0x2C + 2 * k, centre=52 + (k % 2) * 3, chans=(PAD1, PAD2))
        figures = [None, [0, 1, 2, 1], [0, 2, 4, 2, 1, 2, 3, 2], [0, 1, 2, 3, 4, 3, 2, 1]]
        put_arp(p, chords, I_PLUCK, 0x24 + 6 * k, figures[k], low=57, step=2)
        put_bass(p, chords, 'whole' if k == 1 else 'half', vol=0x34 + 3 * k, ins=I_BASS)
        if k >= 2:
            put_hats(p, 4, 4, 0x1C + 4 * k, 0x24 + 4 * k, offset=2)
        if k == 3:
            put_kick(p, 4, (0, 8), skip_bars=(0,))
            put_kick(p, 4, (0,), skip_bars=(1, 2, 3))
            snare_roll(p, 56, 8, 0x18, 0x3A)
            riser(p, ECHO, 32, 32, 'e3', 5)
        if k == 1:
            for r, n in ((12, 'e5'), (28, 'a5'), (44, 'g5'), (60, 'b5')):
                p.put(r, ECHO, pitch(n), I_BELL, VOL, 0x2C)
        if k == 2:
            put_melody(p, ECHO, [THEME_A[0], THEME_A[1]], I_BELL, vol=0x2E, rests=False, first_bar=2, octave=0)
    return p


def put_pad_bar(p, b, name, vol, chans=(PAD1, PAD2, ARPS), centre=52):
    for j, n in enumerate(voicing(name, centre)):
        p.put(b * BAR, chans[j], n, I_PAD, VOL, vol)


def build(k):
    p = Pattern()
    prog = [['Am', 'F', 'C', 'G'], ['Am', 'F', 'Dm', 'E'], ['Am', 'Dm', 'F', 'E'],
            ['Dm', 'F', 'G', 'E'], ['Am', 'Fmaj7', 'Dm7', 'E'], ['F', 'G', 'Esus', 'E']][k]
    put_pad(p, prog, 0x2A, centre=55 + (k % 3) * 2, chans=(PAD1, PAD2))
    figs = [[0, 1, 2, 3], [0, 2, 1, 3, 2, 4, 3, 1], [4, 2, 3, 1, 2, 0, 1, 2], [0, 1, 2, 4]]
    put_arp(p, prog, I_PLUCK, 0x28 + 2 * k, figs[k % 4], low=57 + 12 * (k >= 4), step=1 if k >= 4 else 2)
    rhythm = ['octave', 'octave', 'synco', 'synco', 'gallop', 'drive'][k]
    sweep = [[3, 4, 5, 6, 7, 6, 5, 4], [4, 5, 6, 7], [5, 3, 6, 4, 7, 5], [6, 7, 8, 7], [7, 8, 9, 8], [3, 5, 7, 9]][k]
    put_bass(p, prog, rhythm, sweep=sweep, approach=k in (1, 3))
    put_kick(p, 4, (0, 4, 8, 12) if k >= 1 else (0, 8), skip_bars=(3,) if k == 5 else ())
    if k >= 2:
        put_snare(p, 4, (4, 12), skip_bars=(3,) if k in (3, 5) else ())
    put_hats(p, 4, 1 if k >= 4 else 2, 0x20 + 2 * k, 0x2C + 2 * k, offset=0 if k >= 2 else 2,
             open_rows=(14,) if k in (3, 4) else ())
    if k == 3:
        snare_roll(p, 48, 16, 0x20, 0x3C, step=2)
    if k == 5:
        snare_roll(p, 48, 16, 0x18, 0x3F, step=1)
        riser(p, ECHO, 32, 32, 'a3', 7)
        tom_fill(p, 56)
    # the theme's opening is teased on the bell
    if k in (0, 2):
        put_melody(p, ECHO, [transpose(THEME_A[0], 12)], I_BELL, vol=0x30, rests=False, first_bar=1)
        put_melody(p, ECHO, [transpose(THEME_A[2], 0)], I_BELL, vol=0x2C, rests=False, first_bar=3)
    if k == 1:
        put_melody(p, ECHO, [THEME_B[2], THEME_B[3]], I_BELL, vol=0x2E, rests=False, first_bar=2)
    if k == 4:
        put_melody(p, LEAD, [THEME_A[0], THEME_A[1]], I_ECHO, vol=0x34, rests=False, first_bar=2)
    return p


def put_harmony(p, prog, ins, vol):
    """A second voice a chord tone below the lead, on the echo channel."""
    p.ends[ECHO] |= p.ends[LEAD]
    for r in range(ROWS):
        cell = p.cells[r][LEAD]
        if cell and cell[0] is not None:
            name = prog[r // BAR]
            cand = [t for t in chord_tones(name, cell[0] - 9) if t < cell[0]]
            p.put(r, ECHO, cand[-1] if cand else cell[0] - 12, ins, VOL, vol)


# How each pass through a theme is dressed: ornaments, octave, the second
# voice, bass rhythm, kick pattern, hi-hat density and brightness all change,
# so no two passes are the same pattern.
THEME_PASSES = [
    # orn, octave, second voice, bass, kicks, hat step, open hats, levels
    (False, 0, 'bells', 'octave', (0, 4, 8, 12), 2, (14,), 5),
    (True, 0, 'echo', 'synco', (0, 4, 8, 12), 2, (6, 14), None),
    (False, 0, 'strings', 'funk', (0, 6, 8, 14), 1, (6, 14), 6),
    (True, 0, 'echo', 'gallop', (0, 4, 8, 10, 12), 1, (14,), None),
    (True, 1, 'harmony', 'drive', (0, 4, 8, 12), 2, (2, 10), 5),
    (False, 1, 'strings', 'walk', (0, 3, 8, 12), 1, (14,), 6),
    (True, 0, 'harmony', 'synco', (0, 6, 8, 14), 1, (6, 14), 6),
    (False, 1, 'echo', 'funk', (0, 4, 8, 12), 2, (2, 6, 10, 14), None),
]


def theme(melody, chords, half, variant):
    """Half `half` (0 or 1) of an 8-bar theme over four bars of one pattern."""
    orn, octave, second, rhythm, kicks, hat_step, open_rows, levels = THEME_PASSES[variant]
    p = Pattern()
    bars = melody[4 * half:4 * half + 4]
    prog = chords[4 * half:4 * half + 4]
    if orn:
        bars = [ornament(b, variant + i) for i, b in enumerate(bars)]
    if octave and half == 0 and variant == 5:
        octave = 0  # the walk pass climbs an octave only in its second half
    put_melody(p, LEAD, bars, I_LEAD, octave=octave, levels=levels, bend=3 + variant % 3)
    if second == 'echo':
        put_echo(p, LEAD, ECHO, 3, 0x26, transpose_by=-12 if octave else 0)
    elif second == 'harmony':
        put_harmony(p, prog, I_ECHO, 0x2A)
    elif second == 'strings':
        # a counter line: chord tones moving in half notes
        for b, name in enumerate(prog):
            tones = chord_tones(name, 64 + 12 * octave)
            p.put(b * BAR, ECHO, tones[1], I_STR, VOL, 0x2A)
            p.put(b * BAR + 8, ECHO, tones[2] if (b + variant) % 2 else tones[0], I_STR, VOL, 0x28)
    else:
        for b, name in enumerate(prog):
            p.put(b * BAR + 2, ECHO, chord_tones(name, 76)[b % 3], I_BELL, VOL, 0x26)
            p.put(b * BAR + 10, ECHO, chord_tones(name, 76)[(b + 1) % 3], I_BELL, VOL, 0x22)
    rich = colour(prog, variant + half)
    put_pad(p, rich, 0x26 + 2 * (variant % 2), centre=53 + 2 * (variant % 3), chans=(PAD1, PAD2))
    figs = [[0, 1, 2, 1], [0, 2, 4, 2], [2, 1, 0, 1, 2, 3, 4, 3], [0, 4, 2, 4, 1, 4, 2, 3], [4, 3, 2, 1]]
    put_arp(p, rich, I_PLUCK, 0x22 + 2 * (variant % 4), figs[(variant + half) % 5], low=62 - 5 * (variant >= 4),
            step=2 if variant in (0, 1, 4) else 1)
    if half and variant == 0:
        rhythm = 'walk'
    put_bass(p, prog, rhythm, sweep=[[4, 5, 6, 5], [6, 7, 6, 5], [3, 5, 7, 5], [7, 8, 7, 6]][variant % 4],
             approach=(variant + half) % 2 == 1)
    put_kick(p, 4, kicks)
    put_snare(p, 4, (4, 12), skip_bars=(3,) if half else ())
    put_hats(p, 4, hat_step, 0x24 - 2 * (hat_step == 1), 0x30, open_rows=open_rows)
    if half:
        fill = variant % 3
        if fill == 0:
            snare_roll(p, 48, 16, 0x28, 0x3A, step=2)
            p.put(60, SNARE, pitch('e4'), I_SNARE, VOL, 0x3F, force=True)
            tom_fill(p, 56)
        elif fill == 1:
            snare_roll(p, 52, 12, 0x24, 0x3C, step=1)
        else:
            tom_fill(p, 56, ('e4', 'c4', 'a3', 'e3'))
            snare_roll(p, 60, 4, 0x30, 0x3F)
    return p


def interlude(k):
    """A darker riff: acid bass with slides, breakbeat, strings."""
    p = Pattern()
    half = k % 2
    prog = THEME_C_CHORDS[4 * half:4 * half + 4]
    bars = THEME_C[4 * half:4 * half + 4]
    if k >= 2:
        put_melody(p, LEAD, [ornament(b, k + i) if k >= 4 else b for i, b in enumerate(bars)],
                   I_LEAD if k >= 4 else I_ECHO, vol=0x32, rests=False, bend=4)
        if k >= 4:
            put_echo(p, LEAD, ECHO, 2, 0x24)
    else:
        put_melody(p, ECHO, bars, I_BELL, vol=0x30, rests=False, octave=1)
    # acid bass: sixteenths with slides up and down, brightness moving
    for b, name in enumerate(prog):
        root = bass_root(name)
        figure = [0, 0, 12, 0, 10, 0, 12, 7, 0, 0, 12, 0, 3, 5, 7, 12] if (b + k) % 2 == 0 else \
                 [0, 12, 0, 0, 7, 0, 10, 12, 0, 12, 0, 7, 0, 3, 0, 12]
        for r in range(0, 16, 1 if k >= 3 else 2):
            n = root + figure[r]
            u = 3 + ((r // 2 + b * 2 + k) % 6)
            p.put(b * BAR + r, BASS, n, I_ACID, LEVELS, u)
        p.put(b * BAR + 15, BASS, None, None, UP if b % 2 else DOWN, 5 + b, force=True)
    # strings hold the harmony
    for b, name in enumerate(prog):
        v = voicing(name, 60 + (k % 3))
        p.put(b * BAR, PAD1, v[0], I_STR, VOL, 0x2A)
        p.put(b * BAR, PAD2, v[2], I_STR, VOL, 0x28)
    # breakbeat
    kick_rows = [(0, 10), (0, 6, 10), (0, 10, 14), (0, 3, 10)]
    for b in range(4):
        for r in kick_rows[(b + k) % 4]:
            p.put(b * BAR + r, KICK, pitch('a2'), I_KICK, DOWN, 0x60)
            p.put(b * BAR + r + 1, KICK, None, None, DOWN, 0x60)
        for r in (4, 12):
            p.put(b * BAR + r, SNARE, pitch('a3'), I_SNARE, VOL, 0x3C)
        if (b + k) % 2:
            p.put(b * BAR + 7, SNARE, pitch('a3'), I_SNARE, VOL, 0x20)
            p.put(b * BAR + 15, SNARE, pitch('a3'), I_SNARE, VOL, 0x24)
    put_hats(p, 4, 2, 0x22, 0x2E, open_rows=(2, 10) if k % 2 else (10,))
    if k == 5:
        snare_roll(p, 56, 8, 0x20, 0x3F)
        riser(p, ARPS, 32, 30, 'e3', 8)
    elif k >= 1:
        put_arp(p, prog, I_PLUCK, 0x20 + 2 * k, [0, 2, 1, 2] if k % 2 else [2, 1, 0, 1], low=69, step=4)
    return p


def halftime(k):
    """The break at speed 4: bell melody, arpeggiated strings, sparse drums."""
    p = Pattern()
    prog = BREAK_CHORDS[4 * k:4 * k + 4]
    if k == 0:
        p.put(0, HAT, None, None, SPEED, 4)
        p.put(0, KICK, None, None, EXT, 11)  # deep vibrato for the bell
    bars = BREAK_MELODY[4 * k:4 * k + 4]
    put_melody(p, LEAD, bars, I_BELL, vol=0x26 - 2 * k, rests=False)
    put_echo(p, LEAD, ECHO, 2, 0x22)
    # arpeggio command: at speed 4 the later ticks of a row play note, +t, +u
    for b, name in enumerate(prog):
        root, ivals = CHORDS[name]
        digits = ivals[1] * 10 + ivals[2]
        base = 4 * 12 + root
        for r in range(0, BAR, 2 if k < 2 else 1):
            p.put(b * BAR + r, ARPS, base if r % 8 == 0 else None, I_CHIP if r % 8 == 0 else None,
                  ARP_CMD, digits)
    for b, name in enumerate(prog):
        v = voicing(name, 55)
        p.put(b * BAR, PAD1, v[0], I_STR, VOL, 0x2E)
        p.put(b * BAR, PAD2, v[1], I_STR, VOL, 0x2C)
        p.put(b * BAR, BASS, bass_root(name), I_BASS, LEVELS, 3 + b)
        p.put(b * BAR + 10, BASS, bass_root(name) + 12, I_BASS, LEVELS, 4)
    for b in range(4):
        for r in (0, 10) if k else (0, 8):
            p.put(b * BAR + r, KICK, pitch('a2'), I_KICK, DOWN, 0x30)
            p.put(b * BAR + r + 1, KICK, None, None, DOWN, 0x30)
        if k >= 1:
            p.put(b * BAR + 8, SNARE, pitch('a3'), I_SNARE, VOL, 0x2C + 4 * k)
    put_hats(p, 4, 2 if k else 4, 0x34, 0x38, offset=2)
    if k == 2:
        # two bars only: the riser takes the second half of bar 2 and the
        # pattern breaks to the next order at row 32
        p.put(24, ECHO, pitch('e3'), I_RISER, VOL, 0x34, force=True)
        for r in range(25, 32):
            p.put(r, ECHO, None, None, UP, 7, force=True)
        for r in range(24, 32):
            p.put(r, SNARE, pitch('a3'), I_SNARE, VOL, 0x20 + 4 * (r - 24), force=True)
        p.put(31, HAT, None, None, BREAK, 0, force=True)
        p.end(32, ECHO)
        for r in range(32, ROWS):
            for c in range(CHANNELS):
                p.cells[r][c] = None
    return p



def build2(k):
    p = Pattern()
    prog = [['Am', 'Fmaj7', 'Dm7', 'Am'], ['Dm', 'Am', 'F', 'E'], ['F', 'G', 'Esus', 'E']][k]
    if k == 0:
        p.put(0, HAT, pitch('c7'), I_HAT, SPEED, 2, force=True)
        p.put(0, ECHO, None, None, EXT, 10)  # vibrato back to its normal depth
    put_pad(p, prog, 0x2C, centre=57, chans=(PAD1, PAD2))
    put_arp(p, prog, I_PLUCK, 0x26 + 4 * k, [0, 1, 2, 3, 4, 3, 2, 1], low=57, step=1)
    put_bass(p, prog, ['half', 'drive', 'octave'][k], sweep=[3 + k, 4 + k, 5 + k, 6 + k])
    put_kick(p, 4, (0, 8) if k == 0 else (0, 4, 8, 12))
    if k >= 1:
        put_snare(p, 4, (4, 12), skip_bars=(3,))
    put_hats(p, 4, 2 if k < 2 else 1, 0x1E + 4 * k, 0x2A + 4 * k)
    if k == 1:
        put_melody(p, ECHO, [transpose(CLIMAX[0], -12), transpose(CLIMAX[1], -12)], I_BELL, vol=0x30,
                   rests=False, first_bar=0)
    if k == 2:
        snare_roll(p, 48, 16, 0x1C, 0x3F)
        riser(p, ECHO, 16, 48, 'a2', 6)
        tom_fill(p, 60, ('g3', 'e3', 'c3', 'a2'))
    return p


def climax(k):
    p = Pattern()
    half = k % 2
    bars = CLIMAX[4 * half:4 * half + 4]
    prog = CLIMAX_CHORDS[4 * half:4 * half + 4]
    variant = k // 2
    if variant % 2:
        bars = [ornament(b, k + i) for i, b in enumerate(bars)]
    put_melody(p, LEAD, bars, I_LEAD, octave=-1 if variant == 0 else 0, levels=[5, 6, 5, 6][variant],
               bend=4, rests=False)
    if variant == 1:
        put_echo(p, LEAD, ECHO, 3, 0x28, transpose_by=-12)
    elif variant == 2:
        put_harmony(p, prog, I_ECHO, 0x2C)
    else:
        put_echo(p, LEAD, ECHO, 2, 0x24, transpose_by=12, ins=I_BELL)
    rich = colour(prog, variant + 1)
    for b, name in enumerate(rich):
        v = voicing(name, 50 + variant)
        p.put(b * BAR, PAD1, v[0], I_STR, VOL, 0x36)
        p.put(b * BAR, PAD2, v[2], I_STR, VOL, 0x34)
    put_arp(p, rich, I_PLUCK, 0x2E + 2 * variant, [[0, 1, 2, 4], [4, 2, 1, 0], [0, 2, 1, 3], [1, 3, 2, 4]][variant],
            low=64, step=1 if variant % 2 else 2)
    put_bass(p, prog, ['drive', 'funk', 'gallop', 'octave'][variant], sweep=[[6, 7], [7, 8, 7], [5, 7, 9], [8, 9]][variant],
             approach=half == 0)
    put_kick(p, 4, (0, 4, 8, 12) if variant != 2 else (0, 4, 8, 11, 12))
    put_snare(p, 4, (4, 12), vol=0x3E)
    put_hats(p, 4, 1 if variant % 2 else 2, 0x26, 0x34, open_rows=(6, 14) if variant >= 2 else (14,))
    if half:
        snare_roll(p, 56, 8, 0x28, 0x3F)
        tom_fill(p, 56, ('c4', 'a3', 'f3', 'd3'))
    return p


def outro(k):
    p = Pattern()
    prog = [['Am', 'F', 'Dm', 'Am'], ['Am', 'F', 'G', 'E'], ['F', 'G', 'Am', 'Am'], ['Dm', 'F', 'E', 'E'],
            ['Am', 'Am', 'Am', 'Am']][k]
    fade = [0x30, 0x2A, 0x24, 0x1E, 0x18][k]
    put_pad(p, prog, fade, centre=57 - k, chans=(PAD1, PAD2, ARPS) if k >= 3 else (PAD1, PAD2))
    if k < 3:
        put_arp(p, prog, I_PLUCK, fade - 4, [[0, 1, 2, 1], [2, 1, 0, 1], [0, 2, 4, 2]][k], low=57, step=2)
    if k == 0:
        put_melody(p, LEAD, [THEME_A[0], THEME_A[1], THEME_A[2], THEME_A[3]], I_ECHO, vol=0x2C, rests=False)
    elif k == 1:
        put_melody(p, LEAD, THEME_A[4:8], I_ECHO, vol=0x28, rests=False, bend=3)
        put_echo(p, LEAD, ECHO, 3, 0x20, ins=I_BELL)
    elif k == 2:
        put_melody(p, ECHO, [transpose(b, 12) for b in THEME_B[0:4]], I_BELL, vol=0x2A, rests=False)
    elif k == 3:
        put_melody(p, ECHO, [THEME_A[0], THEME_A[1]], I_BELL, vol=0x24, rests=False, first_bar=0)
    if k < 4:
        put_bass(p, prog, ['octave', 'half', 'half', 'whole'][k], vol=0x38 - 4 * k)
    if k < 3:
        put_kick(p, 4, [(0, 4, 8, 12), (0, 8), (0,)][k])
    if k < 2:
        put_snare(p, 4, (4, 12) if k == 0 else (12,), vol=0x34 - 6 * k)
    if k < 3:
        put_hats(p, 4, 2, 0x2E - 2 * k, 0x36 - 4 * k)
    if k == 4:
        # the last chord rings out while the volume falls away, silent from
        # row 39; the rest of the pattern is a slow rest of about 8 seconds
        # (speed 6) before the song comes round to its start, so the show
        # stops the music in that rest and the start is never heard again
        p.put(0, BASS, pitch('a2'), I_STR, VOL, 0x2C)
        p.put(0, LEAD, pitch('e5'), I_BELL, VOL, 0x28)
        p.put(8, ECHO, pitch('a5'), I_BELL, VOL, 0x20)
        p.put(16, LEAD, pitch('c6'), I_BELL, VOL, 0x1C)
        p.put(24, ECHO, pitch('e6'), I_BELL, VOL, 0x16)
        for r in range(4, 40, 4):
            for c in (PAD1, PAD2, ARPS, BASS):
                p.put(r, c, None, None, VOL, max(0, fade - r // 2))
        for c in (PAD1, PAD2, ARPS, BASS):
            p.put(39, c, None, None, VOL, 0, force=True)
        for r in range(40, ROWS):
            for c in range(CHANNELS):
                p.cells[r][c] = None
        p.put(40, HAT, None, None, SPEED, 6, force=True)
        for c in (LEAD, ECHO):
            p.put(40, c, None, None, VOL, 0, force=True)
    return p


def song():
    sections = [('intro', [intro(k) for k in range(4)]),
                # the build's fourth pattern is left out so that one pass fits the show
                ('build', [build(k) for k in (0, 1, 2, 4, 5)]),
                ('theme', [theme(m, c, h, 2 * v + (m is THEME_B)) for v in range(2)
                           for m, c in ((THEME_A, THEME_A_CHORDS), (THEME_B, THEME_B_CHORDS)) for h in range(2)]),
                ('interlude', [interlude(k) for k in range(6)]),
                ('break', [halftime(k) for k in range(3)]),
                ('build 2', [build2(k) for k in range(3)]),
                ('return', [theme(m, c, h, 4 + 2 * v + (m is THEME_B)) for v in range(2)
                            for m, c in ((THEME_A, THEME_A_CHORDS), (THEME_B, THEME_B_CHORDS)) for h in range(2)]),
                ('climax', [climax(k) for k in range(8)]),
                ('outro', [outro(k) for k in range(5)])]
    orders = []
    for name, patterns in sections:
        for p in patterns:
            p.section = name
        orders += patterns
    end_held_notes(orders)
    return orders, bake_pad_levels(orders)


# --- finishing ------------------------------------------------------------------
# Instruments whose carrier holds its sustain level while the key is on: their
# notes sound until the channel's next note or a volume of 0.
SUSTAINING = {I_LEAD, I_PAD, I_STR, I_ACID, I_ECHO, I_RISER, I_CHIP}
# The player's volume curve (loudness 0..63 of a channel volume 0..63).
VOLUME_CURVE = [0, 3, 5, 8, 10, 13, 15, 17, 18, 20, 22, 23, 25, 26, 28, 29,
                30, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 43, 44, 45,
                46, 47, 47, 48, 49, 49, 50, 51, 51, 52, 53, 53, 54, 54, 55, 56,
                56, 57, 57, 58, 58, 59, 59, 60, 60, 61, 61, 62, 62, 63, 63, 63]


def attenuation(vol):
    return 63 - VOLUME_CURVE[vol]


def played_rows(p):
    """Rows of the pattern that play: up to and including a pattern break."""
    for r in range(ROWS):
        if any(cell is not None and cell[2] == BREAK for cell in p.cells[r]):
            return r + 1
    return ROWS


def put_end(p, row, ch):
    """Silences the channel at the first empty row from `row` (within 4 rows)."""
    for r in range(row, min(row + 4, played_rows(p))):
        cell = p.cells[r][ch]
        if cell is None:
            p.put(r, ch, None, None, VOL, 0)
            return
        if cell[0] is not None:
            return  # a new note takes over


def end_held_notes(orders):
    """Every held note stops where its part means it to: at the end of its
    length, and at the latest where its section hands the channel over to
    a pattern that has nothing for it in its first bar."""
    for i, p in enumerate(orders):
        for c in range(CHANNELS):
            for e in sorted(p.ends[c]):
                q, r = i, e
                while r >= played_rows(orders[q]) and q + 1 < len(orders):
                    r -= played_rows(orders[q])
                    q += 1
                if r < played_rows(orders[q]):
                    put_end(orders[q], r, c)
    ins = [None] * CHANNELS
    sounding = [False] * CHANNELS
    for i, p in enumerate(orders):
        for r in range(played_rows(p)):
            for c in range(CHANNELS):
                cell = p.cells[r][c]
                if cell is None:
                    continue
                note, n, cmd, par = cell
                if n is not None:
                    ins[c] = n
                elif note is not None:
                    # a note always names its instrument, so that its volume
                    # starts afresh after a note end
                    p.cells[r][c] = (note, ins[c], cmd, par)
                if note is not None:
                    sounding[c] = ins[c] in SUSTAINING and not (cmd == VOL and par == 0)
                elif cmd == VOL and par == 0:
                    sounding[c] = False
        if i + 1 < len(orders):
            nxt = orders[i + 1]
            for c in range(CHANNELS):
                if sounding[c] and not any(nxt.cells[r][c] is not None and nxt.cells[r][c][0] is not None
                                           for r in range(BAR)):
                    put_end(nxt, 0, c)


PAD_LEVEL_STEP = 6  # total-level units (0.75 dB each) between the pad instruments
PADDED = (I_PAD, I_STR)


def bake_pad_levels(orders):
    """Moves the pads' note volumes into instruments of their own.

    A note-on writes the instrument's own levels before the volume-scaled
    ones and restarts a sounding note, so a pad note played at a low volume
    over its sounding predecessor would start with a short burst at the
    instrument's full level. Each (instrument, volume) pair becomes an
    instrument with the carrier level already attenuated, played at full
    volume; later volume changes on the channel are rescaled to match."""
    variants = {}
    extra = []
    baked = [0] * CHANNELS
    for p in orders:
        for r in range(ROWS):
            for c in range(CHANNELS):
                cell = p.cells[r][c]
                if cell is None:
                    continue
                note, n, cmd, par = cell
                if note is not None and n in PADDED:
                    a = attenuation(par) if cmd == VOL else 0
                    a = PAD_LEVEL_STEP * int(round(a / PAD_LEVEL_STEP))
                    if a == 0:
                        variant = n
                    else:
                        if (n, a) not in variants:
                            variants[(n, a)] = len(INSTRUMENTS) + len(extra) + 1
                            extra.append((n, a))
                        variant = variants[(n, a)]
                    baked[c] = a
                    p.cells[r][c] = (note, variant, None if cmd == VOL else cmd, 0 if cmd == VOL else par)
                elif note is not None and n is not None:
                    baked[c] = 0
                elif note is None and cmd == VOL and par > 0 and baked[c]:
                    want = attenuation(par) - baked[c]
                    v = min(range(64), key=lambda v: (abs(attenuation(v) - want), -v))
                    p.cells[r][c] = (note, n, cmd, v)
    out = []
    for n, a in extra:
        number, name, mod, car, chan = INSTRUMENTS[n - 1]
        car = dict(car)
        car['level'] = min(63, car['level'] + a)
        out.append((variants[(n, a)], '%s -%d' % (name, a * 3 // 4), mod, car, chan))
    if len(INSTRUMENTS) + len(out) > 26:
        sys.exit('%d instruments, at most 26 fit' % (len(INSTRUMENTS) + len(out)))
    return out


def main():
    args = [a for a in sys.argv[1:] if a != '--force']
    force = '--force' in sys.argv[1:]
    if len(args) > 1 or any(a.startswith('-') for a in args):
        sys.exit(__doc__)
    here = os.path.dirname(os.path.abspath(__file__))
    out = args[0] if args else os.path.join(here, 'song.draft.txt')
    if os.path.basename(out) == 'song.txt' and os.path.exists(out) and not force:
        sys.exit('make_song.py: %s exists and is the song\'s source; it writes a draft '
                 '(song.draft.txt) unless --force is given' % out)
    patterns, extra_instruments = song()
    lines = [
        "# The built-in song, in A minor: intro, build, main theme, interlude,",
        "# half-time break, second build, return, climax and outro.",
        "# The song's source: edit it here. The format is described in FORMAT.md;",
        "# each pattern is four bars of sixteenth-note rows.",
        "",
        'title "Nine Voices"',
        'author "the intro team"',
        "",
    ]
    for number, name, mod, car, chan in INSTRUMENTS + extra_instruments:
        lines.append('instrument %d "%s"' % (number, name))
        lines.append("  modulator " + " ".join("%s=%d" % kv for kv in mod.items()))
        lines.append("  carrier   " + " ".join("%s=%d" % kv for kv in car.items()))
        lines.append("  channel   " + " ".join("%s=%d" % kv for kv in chan.items()))
    lines.append("")
    order = list(range(len(patterns)))
    for i in range(0, len(order), 16):
        lines.append("order " + " ".join(str(o) for o in order[i:i + 16]))
    lines.append("")
    lines.append("# channels: 0 bass, 1 kick and toms, 2 snare, 3 hi-hat, 4 lead, 5 echo and")
    lines.append("# counter-melody, 6 and 7 pads, 8 arpeggio or third pad voice")
    for i, p in enumerate(patterns):
        lines.append("")
        lines.append(p.text(i))
    with open(out, 'w') as f:
        f.write("\n".join(lines) + "\n")


if __name__ == '__main__':
    main()
