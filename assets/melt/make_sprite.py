#!/usr/bin/env python3
"""Draws the melt sprite, sprite.png: the word MELT in rounded tube letters
with drops running off their feet.

    python3 make_sprite.py                   # rewrites sprite.png next to this script
    python3 make_sprite.py --preview OUT.png # also draws it, enlarged, over the fire ramp

The sprite is 76 x 34 pixels of palette indices 1 ... 61 into the fire ramp the
melt sets (index i is red min(63, 2i), green i, blue 0: black through red and
orange to yellow); index 0 is transparent. Exactly 1,215 of the 2,584 pixels
are transparent. The PNG is indexed, with the fire ramp as its palette and
entry 0 marked transparent, so an image viewer shows it as the intro does.
Only the standard library is used (zlib for the PNG).

Each letter is a set of strokes (segments of a skeleton); a pixel's distance
to its nearest stroke, divided by that stroke's weight, ranks it, and the
1,369 best-ranked pixels are the opaque ones, so the stroke width follows
from the pixel count. The strokes are shaded as tubes lit from the upper
left: a dark rim so the letters stand out against the fire behind them,
orange flanks and a yellow highlight along the top-left of each tube.
"""
import math
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
from indexed_png import write_indexed_png  # noqa: E402

W, H = 76, 34
OPAQUE = W * H - 1215          # 1,369
MIN_INDEX, MAX_INDEX = 1, 61
LEVELS = 64

# Light: from the upper left, in front (x right, y down, z towards the viewer).
LIGHT = (-0.5, -0.6, 0.62)

# (x1, y1, x2, y2, weight): the letters' strokes, then the drops. A drop is a
# thin run with a heavier bead at its end.
TOP, FOOT = 3.5, 23.5
STROKES = [
    # M
    (3.5, TOP, 3.5, FOOT, 1.0), (18.5, TOP, 18.5, FOOT, 1.0),
    (3.5, TOP, 11.0, 15.0, 0.9), (11.0, 15.0, 18.5, TOP, 0.9),
    # E
    (25.0, TOP, 25.0, FOOT, 1.0), (25.0, TOP, 37.0, TOP, 1.0),
    (25.0, 13.5, 34.0, 13.5, 0.9), (25.0, FOOT, 37.0, FOOT, 1.0),
    # L
    (43.0, TOP, 43.0, FOOT, 1.0), (43.0, FOOT, 54.0, FOOT, 1.0),
    # T
    (57.0, TOP, 73.0, TOP, 1.0), (65.0, TOP, 65.0, FOOT, 1.0),
]
DROPS = [  # x, foot of the run, end of the run, bead weight
    (3.5, FOOT, 27.5, 0.95), (18.5, FOOT, 25.5, 0.8), (32.0, FOOT, 29.5, 0.9),
    (50.0, FOOT, 27.0, 0.8), (65.0, FOOT, 30.5, 1.0), (71.5, TOP, 9.5, 0.75),
]


def segment_distance(px, py, x1, y1, x2, y2):
    """Distance from (px, py) to the segment, and the nearest point on it."""
    dx, dy = x2 - x1, y2 - y1
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - x1) * dx + (py - y1) * dy) / length2))
    nx, ny = x1 + t * dx, y1 + t * dy
    return math.hypot(px - nx, py - ny), (nx, ny)


def shapes():
    out = list(STROKES)
    for x, foot, end, bead in DROPS:
        out.append((x, foot, x, end, 0.55))      # the run, thinner than a stroke
        out.append((x, end, x, end, bead))       # the bead
    return out


def normalise(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


def draw():
    # Rank every pixel by its weighted distance to the nearest stroke.
    ranked = []
    for y in range(H):
        for x in range(W):
            px, py = x + 0.5, y + 0.5
            best = None
            for x1, y1, x2, y2, weight in shapes():
                d, near = segment_distance(px, py, x1, y1, x2, y2)
                key = d / weight
                if best is None or key < best[0]:
                    best = (key, near)
            ranked.append((best[0], y, x, best[1]))
    ranked.sort(key=lambda r: (r[0], r[1], r[2]))
    radius = ranked[OPAQUE - 1][0] + 0.35  # the outermost opaque ring still has some tube

    light = normalise(LIGHT)
    half = normalise((light[0], light[1], light[2] + 1.0))
    px = [[0] * W for _ in range(H)]
    for key, y, x, (nx, ny) in ranked[:OPAQUE]:
        u = min(0.999, key / radius)
        dx, dy = x + 0.5 - nx, y + 0.5 - ny
        d = math.hypot(dx, dy)
        ox, oy = (dx / d, dy / d) if d > 1e-6 else (0.0, 0.0)
        normal = (ox * u, oy * u, math.sqrt(1.0 - u * u))
        diffuse = max(0.0, sum(a * b for a, b in zip(normal, light)))
        highlight = max(0.0, sum(a * b for a, b in zip(normal, half))) ** 12
        rim = u ** 6                          # darkens the outer edge of every tube
        level = 12 + 42 * diffuse + 24 * highlight - 26 * rim
        px[y][x] = max(MIN_INDEX, min(MAX_INDEX, int(round(level))))
    return px


def fire_palette():
    """The melt's ramp in 8-bit colour: entry i is (min(63, 2i), i, 0) of 63."""
    def eight(c):
        return (c * 255 + 31) // 63
    return [(eight(min(63, 2 * i)), eight(i), 0) for i in range(LEVELS)]


def preview(path, sprite):
    """The sprite four times enlarged over a strip of the fire ramp, so its
    edges can be judged against every colour it will meet."""
    scale, border = 4, 8
    width, height = (W + 2 * border) * scale, (H + 2 * border) * scale
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            back = x * 63 // (width - 1)
            sx, sy = x // scale - border, y // scale - border
            v = sprite[sy][sx] if 0 <= sx < W and 0 <= sy < H else 0
            row.append(v if v else back)
        rows.append(row)
    write_indexed_png(path, rows, fire_palette(), False)


def main():
    sprite = draw()
    assert sum(row.count(0) for row in sprite) == W * H - OPAQUE
    write_indexed_png(pathlib.Path(__file__).with_name("sprite.png"), sprite, fire_palette(), True)
    if "--preview" in sys.argv:
        preview(sys.argv[sys.argv.index("--preview") + 1], sprite)


if __name__ == "__main__":
    main()
