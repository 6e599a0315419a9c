#!/usr/bin/env python3
"""Draws the plasma scene's three lettering images as plain PBM files.

    python3 make_lettering.py          # rewrites lettering1..3.pbm next to this script
    python3 make_lettering.py --show   # and prints them as text

The images are 144 x 33, 104 x 22 and 200 x 45 pixels and read "PLASMA",
"WAVES" and "FOREVER". The letters are a rounded bold face drawn with a round
pen: each glyph is a few strokes (straight runs and elliptic arcs) in a unit
box, and a pixel is lit when its centre lies within half a stroke of one of
them. The stroke is thick against the letter height so the words stay
legible over the moving plasma. The PBM files are the editable sources; edit
them by hand or change this script and run it again.
"""
import math
import pathlib
import sys


def arc(cx, cy, rx, ry, a0, a1, steps=24):
    """Points on an ellipse from angle a0 to a1 (degrees, y grows downwards)."""
    pts = []
    for s in range(steps + 1):
        a = math.radians(a0 + (a1 - a0) * s / steps)
        pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return pts


def rounded_box(cx, cy, rx, ry, n=2.6, steps=48):
    """A closed superellipse: a squarish O."""
    pts = []
    for s in range(steps + 1):
        a = 2 * math.pi * s / steps
        c, si = math.cos(a), math.sin(a)
        pts.append((cx + rx * math.copysign(abs(c) ** (2 / n), c),
                    cy + ry * math.copysign(abs(si) ** (2 / n), si)))
    return pts


def bowl(bottom):
    """The closed upper bowl of P and R, from the stem at the top to the stem at `bottom`."""
    ry = bottom / 2
    return [(0, 0), (0.45, 0)] + arc(0.45, ry, 0.55, ry, -90, 90) + [(0, bottom)]


# Each glyph: (relative width, strokes); a stroke is a polyline in the unit
# box of the strokes' centre lines, x to the right, y downwards.
GLYPHS = {
    'P': (1.0, [[(0, 1), (0, 0)], bowl(0.56)]),
    'R': (1.0, [[(0, 1), (0, 0)], bowl(0.54), [(0.42, 0.54), (1, 1)]]),
    'L': (0.85, [[(0, 0), (0, 1), (1, 1)]]),
    'A': (1.1, [[(0, 1), (0.5, 0), (1, 1)], [(0.2, 0.66), (0.8, 0.66)]]),
    'S': (1.0, [arc(0.5, 0.25, 0.5, 0.25, -20, -270) + arc(0.5, 0.75, 0.5, 0.25, -90, 160)]),
    'M': (1.3, [[(0, 1), (0, 0), (0.5, 0.62), (1, 0), (1, 1)]]),
    'W': (1.45, [[(0, 0), (0.24, 1), (0.5, 0.35), (0.76, 1), (1, 0)]]),
    'V': (1.1, [[(0, 0), (0.5, 1), (1, 0)]]),
    'E': (0.9, [[(1, 0), (0, 0), (0, 1), (1, 1)], [(0, 0.5), (0.8, 0.5)]]),
    'F': (0.85, [[(1, 0), (0, 0), (0, 1)], [(0, 0.5), (0.8, 0.5)]]),
    'O': (1.15, [rounded_box(0.5, 0.5, 0.5, 0.5)]),
}

# file, width, height, word, stroke thickness, gap between letters, margin
# above and below the letters (pixels)
IMAGES = [
    ("lettering1.pbm", 144, 33, "PLASMA", 6.0, 4, 2),
    ("lettering2.pbm", 104, 22, "WAVES", 4.2, 3, 1),
    ("lettering3.pbm", 200, 45, "FOREVER", 8.0, 5, 2),
]


def segment_distance(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def render(width, height, word, pen, gap, margin):
    glyphs = [GLYPHS[c] for c in word]
    units = sum(w for w, _ in glyphs)
    # Each letter's ink spans its centre-line box plus half a pen on each side.
    ink_height = height - 2 * margin
    box_height = ink_height - pen
    box_unit = (width - 2 - gap * (len(word) - 1) - len(word) * pen) / units
    lit = [[0] * width for _ in range(height)]
    segments = []
    x = 0.0
    for rel, strokes in glyphs:
        w = rel * box_unit
        left, top = x + pen / 2, margin + pen / 2
        for stroke in strokes:
            pts = [(left + u * w, top + v * box_height) for u, v in stroke]
            segments += list(zip(pts, pts[1:]))
        x += w + pen + gap
    shift = (width - (x - gap)) / 2  # centre the word
    for y in range(height):
        for xx in range(width):
            px, py = xx + 0.5 - shift, y + 0.5
            if any(segment_distance(px, py, a, b) <= pen / 2 for a, b in segments):
                lit[y][xx] = 1
    return lit


def main():
    here = pathlib.Path(__file__).parent
    for name, width, height, word, pen, gap, margin in IMAGES:
        lit = render(width, height, word, pen, gap, margin)
        lines = ["P1", f"# \"{word}\" lettering, {width} x {height}, 1 = lit. Made by make_lettering.py.",
                 f"{width} {height}"] + [" ".join(map(str, row)) for row in lit]
        (here / name).write_text("\n".join(lines) + "\n")
        if "--show" in sys.argv:
            print(name)
            for row in lit:
                print("".join("#" if v else "." for v in row))


if __name__ == "__main__":
    main()
