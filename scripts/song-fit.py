#!/usr/bin/env python3
"""How the built-in song fits the show: the time from the music's first note to
the music's stop, against the length of one pass of the song.

    song-fit.py SHOW.vgm ONCE.vgm

SHOW.vgm is a whole show's FM log (`intro --headless --seed 1 --vgm`), ONCE.vgm
one pass of the song (`modtool render MODULE.bin OUT.wav --once --vgm ONCE.vgm`).
The song starts at the show's first key-on and stops at the show's last FM
write (the player silencing the chip). The pass's music ends at its last FM
write before the render's closing silence (a rest writes nothing). The song fits when its music ends
in the last ten seconds before the stop and the pass, rest included, does not
come round to its start before the stop.
"""
import sys

RATE = 44100  # VGM sample clock


def writes(path):
    """(time in seconds, register, value) of every YM3812 write, and the total."""
    data = open(path, 'rb').read()
    if data[:4] != b'Vgm ':
        sys.exit('%s: not a VGM file' % path)
    offset = int.from_bytes(data[0x34:0x38], 'little')
    pos = 0x34 + offset if offset else 0x40
    t = 0
    out = []
    while pos < len(data):
        c = data[pos]
        if c == 0x5A:
            out.append((t / RATE, data[pos + 1], data[pos + 2]))
            pos += 3
        elif c == 0x61:
            t += int.from_bytes(data[pos + 1:pos + 3], 'little')
            pos += 3
        elif c == 0x62:
            t += 735
            pos += 1
        elif c == 0x63:
            t += 882
            pos += 1
        elif 0x70 <= c <= 0x7F:
            t += (c & 15) + 1
            pos += 1
        elif c == 0x66:
            break
        else:
            sys.exit('%s: command %02Xh at %d not expected in a YM3812 log' % (path, c, pos))
    return out, t / RATE


def first_key_on(ws):
    return next(t for t, reg, val in ws if 0xB0 <= reg <= 0xB8 and val & 0x20)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    show, _ = writes(sys.argv[1])
    once, once_end = writes(sys.argv[2])
    start = first_key_on(show)
    stop = show[-1][0]
    # modtool ends its render by silencing the chip, a burst at the very end
    burst = once[-1][0] - 0.01
    song = max(t for t, _, _ in once if t < burst) - first_key_on(once)
    wraps = start + once_end - first_key_on(once)
    ends = start + song
    print('music starts %.2f s, stops %.2f s: %.2f s of music' % (start, stop, stop - start))
    print('the music of one pass: %.2f s, so it ends at %.2f s, %.2f s before the stop;' %
          (song, ends, stop - ends))
    print('the pass comes round to its start at %.2f s, %.2f s after the stop' % (wraps, wraps - stop))
    fits = 0 <= stop - ends <= 10 and wraps > stop
    print('fits' if fits else 'does not fit (wants 0 ... 10 s)')
    sys.exit(0 if fits else 1)


if __name__ == '__main__':
    main()
