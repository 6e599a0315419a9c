#!/usr/bin/env python3
"""Draws the end-screen sprite, sprite.png: a glossy ball on a small stand.

    python3 make_sprite.py                   # rewrites sprite.png next to this script
    python3 make_sprite.py --preview OUT.png # also draws the end screen as the intro shows it

The sprite is 34 x 47 pixels of palette indices 0 ... 63 into the grey ramp the
end screen sets (index i is grey level i of 63); index 0 is transparent. The
PNG is indexed, with those 64 greys as its palette and entry 0 marked
transparent, so an image viewer shows it as the intro does. Only the standard
library is used (zlib for the PNG).

The ball is lit from the upper left: a diffuse term, a tight highlight, and a
faint rim light from below (the floor's bounce) so its lower edge does not
vanish into the black. The stand is a short neck and a plinth, shaded as
cylinders lit from the same side.
"""
import math
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
from indexed_png import write_indexed_png  # noqa: E402

W, H = 34, 47
LEVELS = 64

# Light: from the upper left, in front (x right, y down, z towards the viewer).
LIGHT = (-0.55, -0.65, 0.52)


def normalise(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


def clamp_level(v):
    """Lit pixels stay in 1 ... 63 so that none turns transparent."""
    return max(1, min(63, int(round(v))))


def draw():
    px = [[0] * W for _ in range(H)]
    light = normalise(LIGHT)
    view = (0.0, 0.0, 1.0)
    half = normalise(tuple(a + b for a, b in zip(light, view)))

    # Ball: centre (16.5, 16.5), radius 16.5: rows and columns 0 ... 33.
    cx, cy, r = 16.5, 16.5, 16.6
    for y in range(34):
        for x in range(W):
            dx, dy = (x + 0.5 - cx) / r, (y + 0.5 - cy) / r
            d2 = dx * dx + dy * dy
            if d2 > 1.0:
                continue
            n = (dx, dy, math.sqrt(1.0 - d2))
            diffuse = max(0.0, sum(a * b for a, b in zip(n, light)))
            highlight = max(0.0, sum(a * b for a, b in zip(n, half))) ** 28
            rim = max(0.0, dy) ** 3 * (1.0 - n[2]) * 0.9
            px[y][x] = clamp_level(4 + 44 * diffuse + 30 * highlight + 12 * rim)

    def cylinder(top, bottom, half_width, lo, hi):
        # A vertical cylinder seen from the front, lit from the left.
        for y in range(top, bottom + 1):
            for x in range(W):
                u = (x + 0.5 - 17.0) / half_width
                if abs(u) > 1.0:
                    continue
                nz = math.sqrt(1.0 - u * u)
                shade = max(0.0, -0.6 * u + 0.8 * nz)
                px[y][x] = clamp_level(lo + (hi - lo) * shade)

    cylinder(34, 37, 3.2, 6, 40)    # neck under the ball
    cylinder(38, 39, 7.5, 8, 50)    # collar
    cylinder(40, 42, 5.0, 5, 34)    # waist
    cylinder(43, 46, 12.5, 7, 46)   # plinth
    # The plinth's top face catches the light: one brighter row.
    for x in range(W):
        if px[43][x]:
            px[43][x] = clamp_level(px[43][x] + 12)
    return px


def grey_palette():
    return [(g, g, g) for g in (round(i * 255 / 63) for i in range(LEVELS))]


def read_banner():
    tokens = []
    for line in pathlib.Path(__file__).with_name("banner.pbm").read_text().splitlines():
        tokens += line.split("#")[0].split()
    assert tokens[0] == "P1" and tokens[1:3] == ["80", "5"]
    bits = [int(t) for t in tokens[3:]]
    return [bits[y * 80:(y + 1) * 80] for y in range(5)]


def preview(path, sprite):
    """The 256 x 256 end screen: banner blocks 4 x 9 at 3-pixel steps from
    (0, 12), then the sprite over them at (74, 10), as the intro draws them."""
    screen = [[0] * 256 for _ in range(256)]
    banner = read_banner()
    for row in range(5):
        for col in range(80):
            x, y = col * 3, row * 9 + 12
            for yy in range(y, y + 9):
                for xx in range(x, x + 4):
                    screen[yy][xx] = 63 if banner[row][col] else 0
    for j in range(H):
        for i in range(W):
            if sprite[j][i]:
                screen[10 + j][74 + i] = sprite[j][i]
    scaled = [[v for v in row for _ in range(2)] for row in screen for _ in range(2)]
    write_indexed_png(path, scaled, grey_palette() + [(0, 0, 0)] * 192, False)


def main():
    sprite = draw()
    write_indexed_png(pathlib.Path(__file__).with_name("sprite.png"), sprite, grey_palette(), True)
    if "--preview" in sys.argv:
        preview(sys.argv[sys.argv.index("--preview") + 1], sprite)


if __name__ == "__main__":
    main()
