"""Writing indexed (palette) PNG files, shared by the asset generators.

    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
    from indexed_png import write_indexed_png
"""
import pathlib
import struct
import zlib


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_indexed_png(path, rows, palette, transparent_zero):
    """rows: lists of palette indices; palette: (r, g, b) triples of 0..255.
    With transparent_zero, index 0 is marked transparent (tRNS)."""
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(row) for row in rows)  # filter 0 on every row
    out = b"\x89PNG\r\n\x1a\n"
    out += png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
    out += png_chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if transparent_zero:
        out += png_chunk(b"tRNS", b"\x00")
    out += png_chunk(b"IDAT", zlib.compress(raw, 9))
    out += png_chunk(b"IEND", b"")
    pathlib.Path(path).write_bytes(out)
