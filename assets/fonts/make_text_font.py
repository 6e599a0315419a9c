#!/usr/bin/env python3
"""Writes the first draft of textfont16.txt, the 8 x 16 font of the PC's text
screen (ASCII 32..126 and the block characters 219..223), from font8.txt:
each row of an 8 x 8 glyph becomes two rows (the body on rows 0..13, the
descender row on 14..15), the underscore is drawn on row 14 and the blocks
are filled as the code page has them. The drawing is then edited by hand;
this script is kept to show where it came from and overwrites it.

    assets/fonts/make_text_font.py [OUT]   (default: textfont16.txt beside it)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def read_font8(path):
    glyphs, code, rows = {}, None, []
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n").rstrip()
        if not line or line.startswith(";"):
            continue
        if line[0] in "#.":
            rows.append(line)
            if len(rows) == 8:
                glyphs[code] = rows
            continue
        code, rows = int(line.split(" ", 1)[0]), []
    return glyphs


def label(code):
    blocks = {219: "\u2588", 220: "\u2584", 221: "\u258c", 222: "\u2590", 223: "\u2580"}
    if code == 32:
        return "space"
    return blocks.get(code, chr(code))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "textfont16.txt")
    font8 = read_font8(os.path.join(HERE, "font8.txt"))
    lines = [
        "; TextFont16: the 8 x 16 font of the PC's text screen, for ASCII 32..126",
        "; and the block characters 219..223 (as code page 437 and the Kamenicky",
        "; page have them). The body uses rows 0..13, descenders rows 14..15; a",
        "; text-mode cell is nine dots wide, the ninth repeating the eighth for",
        "; the block characters only. First drawn by make_text_font.py from",
        "; font8.txt. Each glyph: a line 'CODE CHARACTER', then 16 rows of 8",
        "; pixels, '#' ink.",
        "",
    ]
    blank = "." * 8
    for code in list(range(32, 127)) + [219, 220, 221, 222, 223]:
        if code == 95:
            rows = [blank] * 14 + ["#" * 8, blank]
        elif code == 219:
            rows = ["#" * 8] * 16
        elif code == 220:
            rows = [blank] * 8 + ["#" * 8] * 8
        elif code == 221:
            rows = ["####...."] * 16
        elif code == 222:
            rows = ["....####"] * 16
        elif code == 223:
            rows = ["#" * 8] * 8 + [blank] * 8
        else:
            rows = [r for r in font8[code] for _ in (0, 1)]
        lines.append(f"{code} {label(code)}")
        lines.extend(rows)
        lines.append("")
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
