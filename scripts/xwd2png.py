#!/usr/bin/env python3
"""Converts TrueColor XWD window dumps (xwd -silent) to one PNG on stdout,
the dumps side by side with an 8-pixel gap: xwd2png.py A.xwd [B.xwd ...]"""
import struct
import sys
import zlib


def read_xwd(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks, ncolors = fields[14:17], fields[19]
    if bits_per_pixel not in (24, 32):
        sys.exit("xwd2png: %s: want a 24- or 32-bit TrueColor dump" % path)
    pixels = data[header_size + ncolors * 12:]
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"
    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line:y * bytes_per_line + width * step]
        row = bytearray()
        for x in range(0, width * step, step):
            p = int.from_bytes(line[x:x + step], order)
            row += bytes(((p & m) >> s) & 0xFF for m, s in zip(masks, shifts))
        rows.append(bytes(row))
    return width, height, rows


def main():
    images = [read_xwd(path) for path in sys.argv[1:]]
    gap = 8
    width = sum(w for w, _, _ in images) + gap * (len(images) - 1)
    height = max(h for _, h, _ in images)
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for i, (w, h, rows) in enumerate(images):
            raw += rows[y] if y < h else bytes(3 * w)
            if i + 1 < len(images):
                raw += bytes(3 * gap)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    sys.stdout.buffer.write(png)


main()
