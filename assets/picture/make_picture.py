#!/usr/bin/env python3
"""Draws the show's cover picture and the scroller's cloud strip.

    python3 make_picture.py                    # rewrites picture.png and strip.png here
    python3 make_picture.py --preview OUT.png  # also the screen as the scene shows it

picture.png: 192 x 192, indexed. The scene: sky lanterns rising over a lake at
dusk, a moon half behind a long cloud, a ridge of hills and pines, and the
title "LAMPION" in warm, lamp-lit letters on the water. Palette entries:

    0          a pale star colour; the 31 pixels of index 0 are the brightest
               stars, holes through which the previous screen shows (it is
               black there, so they show this colour)
    1 ... 196  the picture's colours, found by a median cut of the render
    197 ... 209  the scroller's text ramp, black through blue to violet

strip.png: 78 x 15, the same palette. It lies on the screen at (161, 44), over
the scroller's line: the cloud, cut out of the enlarged picture pixel for
pixel, so the text passes behind the cloud. Its 138 transparent pixels (index
0) are the cloud's thinnest fringe, where the text shows.

The render is supersampled 3 x 3, then quantised to the DAC's 6-bit colours
and dithered (Floyd-Steinberg, serpentine). Only the standard library is used.
"""
import math
import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
from indexed_png import write_indexed_png  # noqa: E402

SIDE = 192
PICTURE_COLOURS = 196          # entries 1 ... 196
HOLES = 31                     # index-0 pixels of the picture
STRIP_W, STRIP_H = 78, 15
STRIP_X, STRIP_Y = 161, 44     # where the scene puts the strip on the screen
STRIP_HOLES = 138
SUPER = 3

# The text ramp, entries 197 ... 209, as DAC values.
TEXT_RAMP = [(0, 0, 0), (0, 0, 8), (0, 0, 16), (0, 0, 24), (0, 0, 32), (0, 0, 40), (0, 0, 48),
             (0, 0, 56), (2, 0, 63), (8, 0, 63), (16, 0, 63), (32, 0, 63), (48, 0, 63)]
STAR_DAC = (58, 60, 63)

HORIZON = 120.0
MOON = (150.0, 19.0, 12.0)


# --- noise -----------------------------------------------------------------

def hash01(i, j, seed):
    h = (i * 374761393 + j * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0


def smooth(t):
    return t * t * (3 - 2 * t)


def noise1(x, seed):
    i = math.floor(x)
    t = smooth(x - i)
    a, b = hash01(i, 0, seed), hash01(i + 1, 0, seed)
    return a + (b - a) * t


def fbm1(x, seed, octaves=5):
    total, amp, norm = 0.0, 1.0, 0.0
    for o in range(octaves):
        total += amp * noise1(x, seed + o * 17)
        norm += amp
        amp *= 0.5
        x *= 2.03
    return total / norm


def noise2(x, y, seed):
    i, j = math.floor(x), math.floor(y)
    tx, ty = smooth(x - i), smooth(y - j)
    a, b = hash01(i, j, seed), hash01(i + 1, j, seed)
    c, d = hash01(i, j + 1, seed), hash01(i + 1, j + 1, seed)
    top = a + (b - a) * tx
    return top + (c + (d - c) * tx - top) * ty


def fbm2(x, y, seed, octaves=4):
    total, amp, norm = 0.0, 1.0, 0.0
    for o in range(octaves):
        total += amp * noise2(x, y, seed + o * 31)
        norm += amp
        amp *= 0.5
        x, y = x * 2.1, y * 2.1
    return total / norm


def mix(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t)


def add(a, b, k=1.0):
    return (a[0] + b[0] * k, a[1] + b[1] * k, a[2] + b[2] * k)


def scale(a, k):
    return (a[0] * k, a[1] * k, a[2] * k)


def clamp01(v):
    return 0.0 if v < 0 else 1.0 if v > 1 else v


def smoothstep(e0, e1, x):
    return smooth(clamp01((x - e0) / (e1 - e0)))


# --- the scene ---------------------------------------------------------------

SKY_STOPS = [(0.0, (0.020, 0.020, 0.085)), (46.0, (0.055, 0.045, 0.180)),
             (78.0, (0.210, 0.120, 0.330)), (100.0, (0.560, 0.260, 0.400)),
             (HORIZON, (0.980, 0.560, 0.330))]


def sky_gradient(y):
    if y <= SKY_STOPS[0][0]:
        return SKY_STOPS[0][1]
    for (y0, c0), (y1, c1) in zip(SKY_STOPS, SKY_STOPS[1:]):
        if y <= y1:
            return mix(c0, c1, smooth((y - y0) / (y1 - y0)))
    return SKY_STOPS[-1][1]


def make_stars():
    rng = random.Random(7)
    stars = []
    mx, my, mr = MOON
    while len(stars) < 90:
        x, y = rng.uniform(2, 190), rng.uniform(1, 70)
        if (x - mx) ** 2 + (y - my) ** 2 < (mr + 12) ** 2:
            continue
        if 112 <= x <= 186 and 14 <= y <= 48:      # the cloud
            continue
        stars.append((x, y, rng.random() ** 2.2))
    return stars


STARS = make_stars()


def choose_holes():
    """The 31 brightest stars high in the sky (where the screen under the
    picture is black) become holes: whole pixels of index 0."""
    rng = random.Random(11)
    holes = []
    taken = set()
    while len(holes) < HOLES:
        x, y = rng.randrange(3, 189), rng.randrange(2, 42)
        mx, my, mr = MOON
        if (x - mx) ** 2 + (y - my) ** 2 < (mr + 8) ** 2 or (112 <= x <= 186 and 14 <= y <= 48):
            continue
        if any(abs(x - a) < 6 and abs(y - b) < 6 for a, b in taken):
            continue
        taken.add((x, y))
        holes.append((x, y))
    return holes


HOLE_PIXELS = choose_holes()

# Sky lanterns: centre x, y and size; the near ones are larger.
LANTERNS = [(34.0, 64.0, 4.2), (62.0, 86.0, 2.8), (92.0, 57.0, 3.4), (108.0, 94.0, 2.1),
            (18.0, 98.0, 1.8), (134.0, 77.0, 2.6), (78.0, 104.0, 1.6), (172.0, 62.0, 2.3),
            (154.0, 97.0, 1.7), (45.0, 105.0, 1.3), (120.0, 106.0, 1.2), (185.0, 88.0, 1.4)]
# Lanterns floating on the water, with their own bright reflections.
FLOATING = [(44.0, 127.0, 1.6), (102.0, 124.0, 1.2), (160.0, 129.0, 1.8), (136.0, 123.0, 1.0)]


def lantern(x, y, cx, cy, s):
    """Colour added by a paper lantern at (cx, cy): its body and its halo."""
    dx, dy = x - cx, y - cy
    glow = 0.0
    d2 = dx * dx + dy * dy
    if d2 < 144.0 * s * s:
        glow = 0.30 * math.exp(-math.sqrt(d2) / (1.6 * s))
    body = None
    # A rounded trapezoid, wider at the top, 1.7 s tall.
    v = dy / (0.85 * s)
    if -1.0 <= v <= 1.0:
        half = s * (0.72 - 0.16 * v)
        if abs(dx) <= half:
            edge = min(half - abs(dx), (1 - abs(v)) * 0.85 * s)
            core = clamp01(0.5 + 0.5 * v)           # brighter at the flame, below
            warm = mix((0.95, 0.42, 0.10), (1.0, 0.92, 0.55), core * (1 - abs(dx) / half) ** 0.7)
            body = (warm, smoothstep(0.0, 0.6, edge))
    return glow, body


def ridge(x, base, amp, freq, seed):
    return base - amp * fbm1(x * freq, seed)


def pine_ridge(x):
    """The near shore: a low hill whose top is spiked with pines."""
    h = ridge(x, HORIZON - 2.0, 9.0, 0.035, 5)
    # Pines: narrow triangles at irregular spacing.
    cell = math.floor(x / 5.0)
    for c in (cell - 1, cell, cell + 1):
        r = hash01(c, 3, 99)
        if r < 0.35:
            continue
        px = c * 5.0 + 2.5 + (hash01(c, 4, 99) - 0.5) * 3.0
        height = 5.0 + 9.0 * hash01(c, 5, 99) * smoothstep(0.0, 1.0, fbm1(c * 0.3, 8) * 1.4)
        width = 0.22 * height
        t = abs(x - px) / width
        if t < 1.0:
            h = min(h, ridge(px, HORIZON - 2.0, 9.0, 0.035, 5) - height * (1.0 - t))
    return h


PUFFS = [(128.0, 34.0, 5.5), (137.0, 30.5, 6.5), (148.0, 28.5, 6.5), (158.0, 30.0, 6.0),
         (167.0, 31.5, 5.5), (175.0, 35.0, 4.5), (142.0, 35.0, 6.5), (162.0, 35.5, 6.5)]
BANK = (121.0, 179.0, 44.6)    # left, right, base of the cloud's lower part


def cloud_density(x, y):
    """The cloud in front of the moon, positive inside (about in pixels).
    Round puffs above; below row 34, where the scroller's line runs behind
    it, a flat bank that stays inside the strip's box, cols 121 ... 178 and
    rows 33 ... 44, its base curving up at both ends."""
    d = -99.0
    for cx, cy, r in PUFFS:
        wobble = 0.9 * (fbm2(x * 0.3, y * 0.3, 27) - 0.5)
        d = max(d, r + wobble - math.hypot(x - cx, (y - cy) * 1.15))
    left, right, base = BANK
    if y >= 31.0:
        u = (2.0 * x - left - right) / (right - left)        # -1 ... 1 across
        bottom = base - 5.0 * abs(u) ** 3.5 + 0.5 * (fbm1(x * 0.5, 33) - 0.5)
        bank = min(bottom - y, x - left, right - x, 1.0 + 0.6 * (y - 31.0))
        d = min(max(d, bank), bottom - y, x - left, right - x) if y >= 33.5 else max(d, bank)
    return d


def sky(x, y):
    col = sky_gradient(y)
    # A faint veil of high cloud.
    veil = fbm2(x * 0.035, y * 0.09, 3)
    col = mix(col, add(col, (0.05, 0.03, 0.06)), smoothstep(0.55, 0.85, veil) * smoothstep(30, 90, y))
    mx, my, mr = MOON
    d = math.hypot(x - mx, y - my)
    col = add(col, (0.55, 0.55, 0.62), 0.32 * math.exp(-max(0.0, d - mr) / 14.0))
    if d < mr + 1.0:
        # The disc: a faint limb darkening and a few darker seas.
        t = clamp01(d / mr)
        sea = fbm2(x * 0.11, y * 0.11, 41)
        body = scale((1.0, 0.96, 0.86), (0.93 - 0.18 * t * t) * (1.0 - 0.12 * smoothstep(0.40, 0.75, sea)))
        col = mix(col, body, smoothstep(mr + 0.7, mr - 0.7, d))
    for sx, sy, b in STARS:
        dd = (x - sx) ** 2 + (y - sy) ** 2
        if dd < 4.0:
            col = add(col, (0.85, 0.88, 1.0), b * 0.9 * math.exp(-dd * 2.2))
    for hx, hy in HOLE_PIXELS:
        dd = (x - hx - 0.5) ** 2 + (y - hy - 0.5) ** 2
        if dd < 6.0:
            col = add(col, (0.6, 0.65, 0.9), 0.25 * math.exp(-dd * 0.9))
    return col


def land(x, y):
    """The far hills, the middle ridge and the pine shore; None above them."""
    layers = [
        (ridge(x, HORIZON - 4.0, 24.0, 0.020, 1), (0.40, 0.22, 0.40), 0.0),
        (ridge(x, HORIZON - 1.0, 15.0, 0.032, 2), (0.20, 0.11, 0.25), 0.0),
        (pine_ridge(x), (0.045, 0.035, 0.085), 1.0),
    ]
    hit = None
    for top, colour, near in layers:
        if y >= top:
            depth = clamp01((y - top) / 14.0)
            shade = scale(colour, 1.0 - 0.25 * depth)
            if near == 0.0:
                # Mist in the valleys: lighter just above the horizon.
                shade = mix(shade, (0.86, 0.50, 0.42), 0.40 * smoothstep(HORIZON - 6, HORIZON, y))
            hit = shade
    return hit


def above_water(x, y):
    col = sky(x, y)
    for cx, cy, s in LANTERNS:
        glow, body = lantern(x, y, cx, cy, s)
        col = add(col, (1.0, 0.55, 0.2), glow)
        if body:
            col = mix(col, body[0], body[1])
    ground = land(x, y)
    if ground is not None:
        col = ground
        for cx, cy, s in LANTERNS:    # the lanterns light the hills a little
            glow, _ = lantern(x, y, cx, cy, s)
            col = add(col, (1.0, 0.55, 0.2), glow * 0.35)
    return col


def water(x, y):
    depth = y - HORIZON
    # Ripples: the reflection wobbles more towards the viewer.
    wob = math.sin(y * 1.7 + 3.0 * fbm1(x * 0.08 + y * 0.5, 61)) * (0.4 + depth * 0.06)
    ry = HORIZON - depth * 0.98 - 0.3
    reflected = above_water(x + wob, ry)
    dark = (0.020, 0.025, 0.070)
    col = mix(reflected, dark, 0.35 + 0.45 * smoothstep(0, 70, depth))
    # Moonlight on the water: broken glints under the moon.
    mx = MOON[0]
    band = math.exp(-((x - mx) / (8.0 + depth * 0.25)) ** 2)
    glint = smoothstep(0.62, 0.8, fbm2(x * 0.15, y * 0.9, 71))
    col = add(col, (0.7, 0.7, 0.78), 0.40 * band * glint * (1.0 - smoothstep(10, 60, depth)))
    # A thin bright line where the sky meets the water.
    col = add(col, (0.95, 0.55, 0.35), 0.35 * math.exp(-depth / 1.2))
    for cx, cy, s in FLOATING:
        dx, dy = x - cx, y - cy
        glow = 0.35 * math.exp(-math.hypot(dx * 0.8, dy * 1.8) / (1.8 * s))
        # A long wavering reflection below the lantern.
        if dy > 0:
            glow += 0.45 * math.exp(-abs(dx + 0.6 * math.sin(y * 1.9)) / (0.7 * s)) \
                * math.exp(-dy / (9.0 * s)) * (0.55 + 0.45 * math.sin(y * 2.3))
        col = add(col, (1.0, 0.55, 0.18), glow)
        _, body = lantern(x, y + 0.4 * s, cx, cy, s)
        if body:
            col = mix(col, body[0], body[1])
    return col


# The title: strokes in a box 0 ... 1 (x) by 0 ... 1 (y, down), per letter
# with its advance; curves are polylines.
def arc(cx, cy, rx, ry, a0, a1, n=14):
    pts = [(cx + rx * math.cos(a0 + (a1 - a0) * i / n), cy + ry * math.sin(a0 + (a1 - a0) * i / n))
           for i in range(n + 1)]
    return list(zip(pts, pts[1:]))


GLYPHS = {
    "L": (0.70, [((0.0, 0.0), (0.0, 1.0)), ((0.0, 1.0), (0.70, 1.0))]),
    "A": (0.95, [((0.0, 1.0), (0.475, 0.0)), ((0.475, 0.0), (0.95, 1.0)),
                 ((0.20, 0.64), (0.75, 0.64))]),
    "M": (1.05, [((0.0, 1.0), (0.0, 0.0)), ((0.0, 0.0), (0.525, 0.62)),
                 ((0.525, 0.62), (1.05, 0.0)), ((1.05, 0.0), (1.05, 1.0))]),
    "P": (0.75, [((0.0, 1.0), (0.0, 0.0)), ((0.0, 0.0), (0.47, 0.0)), ((0.47, 0.54), (0.0, 0.54))]
     + arc(0.47, 0.27, 0.28, 0.27, -math.pi / 2, math.pi / 2)),
    "I": (0.0, [((0.0, 0.0), (0.0, 1.0))]),
    "O": (0.95, arc(0.475, 0.5, 0.475, 0.5, 0.0, 2 * math.pi, 28)),
    "N": (0.85, [((0.0, 1.0), (0.0, 0.0)), ((0.0, 0.0), (0.85, 1.0)), ((0.85, 1.0), (0.85, 0.0))]),
}
TITLE = "LAMPION"
CAP = 20.0            # cap height in pixels
STROKE = 2.1          # half the stroke width
GAP = 0.34            # space between letters, in cap heights
TITLE_TOP = 158.0


def layout_title():
    width = sum(GLYPHS[ch][0] for ch in TITLE) * CAP + GAP * CAP * (len(TITLE) - 1)
    x = (SIDE - width) / 2.0
    boxes = []
    for ch in TITLE:
        adv, strokes = GLYPHS[ch]
        letter = [((x + a[0] * CAP, TITLE_TOP + a[1] * CAP), (x + b[0] * CAP, TITLE_TOP + b[1] * CAP))
                  for a, b in strokes]
        boxes.append((x - STROKE - 8, x + adv * CAP + STROKE + 8, letter))
        x += adv * CAP + GAP * CAP
    return boxes


TITLE_BOXES = layout_title()


def seg_distance(px, py, a, b):
    ax, ay = a
    bx, by = b
    vx, vy = bx - ax, by - ay
    wx, wy = px - ax, py - ay
    L = vx * vx + vy * vy
    t = 0.0 if L == 0 else clamp01((wx * vx + wy * vy) / L)
    dx, dy = wx - vx * t, wy - vy * t
    return math.sqrt(dx * dx + dy * dy)


def title_distance(x, y):
    if not (TITLE_TOP - 12 <= y <= TITLE_TOP + CAP + 12):
        return 99.0
    best = 99.0
    for x0, x1, letter in TITLE_BOXES:
        if x0 <= x <= x1:
            for a, b in letter:
                best = min(best, seg_distance(x, y, a, b))
    return best


def title(x, y, col):
    """The letters lie over the water like lamps: a warm glow around them, a
    dark rim, and round gold strokes lit from above."""
    shadow = title_distance(x - 1.4, y - 1.8) - STROKE
    col = scale(col, 1.0 - 0.55 * smoothstep(2.5, -0.5, shadow))
    d = title_distance(x, y) - STROKE
    col = add(col, (1.0, 0.58, 0.22), 0.42 * math.exp(-max(0.0, d) / 3.5))
    rim = smoothstep(1.4, 0.6, d)
    col = mix(col, (0.10, 0.03, 0.02), rim)
    if d < 0.5:
        # Across the stroke: 0 at the centre, 1 at the edge; a tube lit from above.
        across = clamp01((d + STROKE) / STROKE)
        up = clamp01((y - TITLE_TOP) / CAP)
        gold = mix((1.0, 0.93, 0.62), (0.95, 0.40, 0.08), up)
        shade = 0.55 + 0.45 * math.sqrt(max(0.0, 1.0 - across * across))
        face = scale(gold, shade)
        face = add(face, (1.0, 1.0, 0.9), 0.35 * smoothstep(0.45, 0.0, across) * (1.0 - up))
        col = mix(col, face, smoothstep(0.5, -0.5, d))
    return col


def cloud(x, y, col):
    d = cloud_density(x, y)
    if d < -1.5:
        return col
    mx, my, mr = MOON
    # Moonlit from behind and above: bright silver edges on top, a soft
    # violet-grey body, darker underneath.
    height = clamp01((y - 20.0) / 25.0)
    body = mix((0.46, 0.42, 0.56), (0.13, 0.10, 0.22), smooth(height))
    texture = fbm2(x * 0.16, y * 0.28, 91)
    body = scale(body, 0.80 + 0.40 * texture)
    near_moon = math.exp(-max(0.0, math.hypot(x - mx, y - my) - mr) / 12.0)
    lining = smoothstep(2.5, 0.0, d) * (0.30 + 0.70 * near_moon) * (1.0 - 0.7 * height)
    body = add(body, (0.95, 0.92, 0.98), 0.65 * lining)
    return mix(col, body, smoothstep(-1.0, 0.8, d))


def scene(x, y):
    if y < HORIZON:
        col = above_water(x, y)
    else:
        col = water(x, y)
    col = cloud(x, y, col)
    col = title(x, y, col)
    return col


def render():
    img = []
    offsets = [(i + 0.5) / SUPER for i in range(SUPER)]
    n = SUPER * SUPER
    for py in range(SIDE):
        row = []
        for px in range(SIDE):
            r = g = b = 0.0
            for oy in offsets:
                for ox in offsets:
                    c = scene(px + ox, py + oy)
                    r += c[0]
                    g += c[1]
                    b += c[2]
            row.append((clamp01(r / n), clamp01(g / n), clamp01(b / n)))
        img.append(row)
    return img


# --- quantising ----------------------------------------------------------------

def to_dac(c):
    return max(0, min(63, int(round(c * 63))))


WEIGHT = (3.0, 4.0, 2.0)   # how much an error in red, green, blue shows


def median_cut(colours, count):
    """colours: list of (r, g, b) DAC tuples with repeats. Returns up to count
    distinct DAC colours: the box whose colours lie farthest from their mean
    (weighted squared error, summed) is split at its mean along its widest
    channel, until there are count boxes."""
    histogram = {}
    for c in colours:
        histogram[c] = histogram.get(c, 0) + 1

    def stats(box):
        n = sum(k for _, k in box)
        mean = [sum(c[ch] * k for c, k in box) / n for ch in range(3)]
        var = [sum((c[ch] - mean[ch]) ** 2 * k for c, k in box) * WEIGHT[ch] for ch in range(3)]
        return n, mean, var

    boxes = [list(histogram.items())]
    info = [stats(boxes[0])]
    while len(boxes) < count:
        i = max(range(len(boxes)), key=lambda b: sum(info[b][2]) if len(boxes[b]) > 1 else -1)
        if len(boxes[i]) < 2:
            break
        box = boxes.pop(i)
        _, mean, var = info.pop(i)
        ch = max(range(3), key=lambda c: var[c])
        low = [e for e in box if e[0][ch] <= mean[ch]]
        high = [e for e in box if e[0][ch] > mean[ch]]
        if not low or not high:
            box.sort(key=lambda e: e[0][ch])
            low, high = box[:len(box) // 2], box[len(box) // 2:]
        for part in (low, high):
            boxes.append(part)
            info.append(stats(part))
    palette = []
    for _, mean, _ in info:
        avg = tuple(int(round(v)) for v in mean)
        if avg not in palette:
            palette.append(avg)
    return palette


def nearest_finder(palette):
    cache = {}

    def nearest(r, g, b):
        key = (int(r * 2), int(g * 2), int(b * 2))
        hit = cache.get(key)
        if hit is not None:
            return hit
        best, bi = 1e9, 0
        for i, (pr, pg, pb) in enumerate(palette):
            d = (pr - r) ** 2 * WEIGHT[0] + (pg - g) ** 2 * WEIGHT[1] + (pb - b) ** 2 * WEIGHT[2]
            if d < best:
                best, bi = d, i
        cache[key] = bi
        return bi
    return nearest


def quantise(img):
    dac = [[tuple(c * 63 for c in px) for px in row] for row in img]
    samples = [tuple(to_dac(v) for v in px) for row in img for px in row]
    # The moon is small but the eye goes to it: its colours count four times.
    mx, my, mr = MOON
    samples += [tuple(to_dac(v) for v in img[y][x]) for y in range(SIDE) for x in range(SIDE)
                if (x + 0.5 - mx) ** 2 + (y + 0.5 - my) ** 2 < mr * mr] * 3
    palette = median_cut(samples, PICTURE_COLOURS)
    nearest = nearest_finder(palette)
    err = [[[0.0, 0.0, 0.0] for _ in range(SIDE + 2)] for _ in range(SIDE + 1)]
    out = [[0] * SIDE for _ in range(SIDE)]
    for y in range(SIDE):
        xs = range(SIDE) if y % 2 == 0 else range(SIDE - 1, -1, -1)
        step = 1 if y % 2 == 0 else -1
        for x in xs:
            want = [dac[y][x][ch] + err[y][x + 1][ch] for ch in range(3)]
            i = nearest(*want)
            out[y][x] = i + 1
            got = palette[i]
            for ch in range(3):
                # Clamped, so a colour the palette lacks (the small moon)
                # does not spray far-off colours around it.
                e = max(-5.0, min(5.0, want[ch] - got[ch]))
                err[y][x + 1 + step][ch] += e * 7 / 16
                err[y + 1][x + 1 - step][ch] += e * 3 / 16
                err[y + 1][x + 1][ch] += e * 5 / 16
                err[y + 1][x + 1 + step][ch] += e * 1 / 16
    while len(palette) < PICTURE_COLOURS:
        palette.append((0, 0, 0))
    return out, palette


# --- the strip ------------------------------------------------------------------

def zoom_source(i):
    """The picture pixel that screen pixel i shows once the picture is
    enlarged 4/3 (the third pixel of every three is doubled)."""
    return 3 * (i // 4) + min(i % 4, 2)


def make_strip(pixels):
    cells = []
    for j in range(STRIP_H):
        for i in range(STRIP_W):
            sx, sy = zoom_source(STRIP_X + i), zoom_source(STRIP_Y + j)
            d = cloud_density(sx + 0.5, sy + 0.5)
            # Ties (pixels doubled by the zoom) go to the one nearer the edge.
            edge = min(i, STRIP_W - 1 - i, j, STRIP_H - 1 - j)
            cells.append((d, edge, j, i))
    cells.sort()
    clear = {(j, i) for _, _, j, i in cells[:STRIP_HOLES]}
    strip = [[0] * STRIP_W for _ in range(STRIP_H)]
    for j in range(STRIP_H):
        for i in range(STRIP_W):
            if (j, i) not in clear:
                strip[j][i] = pixels[zoom_source(STRIP_Y + j)][zoom_source(STRIP_X + i)]
                assert strip[j][i] != 0, "a hole under the strip"
    return strip


# --- files ------------------------------------------------------------------------

def dac_to_png(v):
    """The 8-bit value that the converter's c * 63 / 255 (rounded) maps back to v."""
    c = (v * 255 + 31) // 63
    assert (c * 63 + 127) // 255 == v
    return c


def preview(path, pixels, strip, png_palette):
    """The screen as the scene shows it in mid-scroll, without the text: the
    picture enlarged to 256 x 256 with the strip on top, then doubled."""
    screen = [[pixels[zoom_source(y)][zoom_source(x)] for x in range(256)] for y in range(256)]
    for j in range(STRIP_H):
        for i in range(STRIP_W):
            if strip[j][i]:
                screen[STRIP_Y + j][STRIP_X + i] = strip[j][i]
    scaled = [[v for v in row for _ in range(2)] for row in screen for _ in range(2)]
    write_indexed_png(path, scaled, png_palette + [(0, 0, 0)] * (256 - len(png_palette)), False)


def main():
    here = pathlib.Path(__file__).parent
    img = render()
    pixels, colours = quantise(img)
    for x, y in HOLE_PIXELS:
        pixels[y][x] = 0
    assert sum(row.count(0) for row in pixels) == HOLES
    dac = [STAR_DAC] + colours + TEXT_RAMP
    assert len(dac) == 210
    png_palette = [tuple(dac_to_png(v) for v in c) for c in dac]
    write_indexed_png(here / "picture.png", pixels, png_palette, True)
    strip = make_strip(pixels)
    assert sum(row.count(0) for row in strip) == STRIP_HOLES
    write_indexed_png(here / "strip.png", strip, png_palette, True)
    if "--preview" in sys.argv:
        preview(sys.argv[sys.argv.index("--preview") + 1], pixels, strip, png_palette)


if __name__ == "__main__":
    main()
