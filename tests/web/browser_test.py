#!/usr/bin/python3
"""The web page against the native program, in headless Chromium.

Serves the built page (make web) on 127.0.0.1 and drives Chromium through
the DevTools protocol:

  1. The page's test mode (?test) runs the seed-1 show on the virtual clock:
     the hashes of a refresh in every scene must equal those of the native
     headless run's PNG frames, the first seconds of its mix must match the
     native WAV to -80 dB, and the end screen's text must hold the farewell.
  2. The live page, started with its Start button: refreshes drawn in real
     time equal the native frames, the audio graph runs and sounds once the
     music starts, a hidden tab stops the machine and it goes on from where
     it stood, and a real Esc key event ends the show with the farewell under
     the canvas.
  3. ?start=10: the show runs unseen up to the landscape and then live, with
     the same frames there as a whole run and its sound playing.

Prints the figures it saw (CPU use of the live page, refresh rate, the
mix's difference, the page's size). --screenshot FILE saves the page at the
end of the live run.
"""

import argparse
import asyncio
import concurrent.futures
import math
import os
import struct
import subprocess
import sys
import tempfile
import time
import wave
import zlib

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

SEED = 1
CAPTURE_SECONDS = 30
LIVE_SAMPLES = [30, 120, 250, 500]   # refreshes of the first ten seconds
FAILURES = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        FAILURES.append(what)


# --- native reference ----------------------------------------------------------

def fnv1a64(chunks):
    h = 0xcbf29ce484222325
    for data in chunks:
        for b in data:
            h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


def png_image_hash(path):
    """The page's image hash of an indexed PNG frame: width and height
    (16-bit little-endian), the palette indices, the 8-bit palette."""
    data = open(path, "rb").read()
    pos, idat, palette = 8, b"", b""
    width = height = 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 3, "not an 8-bit indexed PNG"
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    rows, prev = [], bytearray(width)
    for y in range(height):
        kind = raw[y * (width + 1)]
        row = bytearray(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
        for x in range(width):
            a = row[x - 1] if x else 0
            b = prev[x]
            c = prev[x - 1] if x else 0
            if kind == 1:
                row[x] = (row[x] + a) & 255
            elif kind == 2:
                row[x] = (row[x] + b) & 255
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                row[x] = (row[x] + pred) & 255
        rows.append(bytes(row))
        prev = row
    palette = palette.ljust(768, b"\0")
    return "%016x" % fnv1a64([struct.pack("<HH", width, height), *rows, palette])


def native_frame_hash(intro, refresh, folder):
    """Renders refresh `refresh` of the seed-1 show natively; Esc right after
    it ends the run early without changing any refresh before."""
    out = os.path.join(folder, "r%d" % refresh)
    subprocess.run([intro, "--headless", "--seed", str(SEED), "--frames", "%s:%d-%d" % (out, refresh, refresh),
                    "--keys", "esc@%d" % (refresh + 1)], check=True, stdout=subprocess.DEVNULL)
    return png_image_hash(os.path.join(out, "frame_%06d.png" % refresh))


def read_wav_mono16(path, count):
    with wave.open(path, "rb") as w:
        assert w.getnchannels() == 1 and w.getsampwidth() == 2
        frames = w.readframes(count)
    return struct.unpack("<%dh" % (len(frames) // 2), frames)


def difference_db(page, native):
    n = min(len(page), len(native))
    signal = sum(float(v) * v for v in native[:n])
    diff = sum(float(a - b) * (a - b) for a, b in zip(page[:n], native[:n]))
    if diff == 0:
        return -math.inf
    return 10 * math.log10(diff / signal) if signal > 0 else math.inf


def farewell_lines(stdout):
    """The lines of text the program writes after the end screen's mode switch."""
    text = stdout.decode("latin-1").replace("\r\n", "\n")
    lines = [l.strip() for l in text.split("\n")]
    return [l for l in lines[1:] if l and not l.startswith("memavail")]


# --- the browser -----------------------------------------------------------------

def state_expression(*fields):
    return "JSON.stringify({%s})" % ", ".join("%s: introState.%s" % (f, f) for f in fields)


async def read_state(session, *fields):
    import json
    return json.loads(await session.evaluate(state_expression(*fields)))


async def test_mode(browser, server, expected, native_wav, farewell):
    session = await cdp.connect(browser)
    samples = ",".join(str(r) for r in sorted(expected))
    await session.open(server.url("index.html?test&seed=%d&sample=%s&capture=%d" % (SEED, samples, CAPTURE_SECONDS)))
    started = time.monotonic()
    await session.wait_for("introState.ended || introState.failed", timeout=600, interval=0.5)
    seconds = time.monotonic() - started
    state = await read_state(session, "samples", "text", "exitCode", "failed")
    check(state["failed"] is None, "test mode: the program runs without a fault (%s)" % state["failed"])
    for refresh in sorted(expected):
        got = state["samples"].get(str(refresh))
        check(got == expected[refresh], "test mode: refresh %d equals the native frame (%s)" % (refresh, got))
    capture = await session.evaluate("Array.from(introState.capture).join(',')", timeout=120)
    page = [int(v) for v in capture.split(",")] if capture else []
    native = read_wav_mono16(native_wav, len(page))
    check(len(page) == CAPTURE_SECONDS * 48000, "test mode: %d s of the mix captured" % CAPTURE_SECONDS)
    db = difference_db(page, native)
    check(db <= -80, "test mode: the page's mix differs from the native mix by %.1f dB (at most -80)" % db)
    check(all(line in state["text"] for line in farewell), "test mode: the farewell is under the canvas")
    check(state["exitCode"] == 0, "test mode: the program ends with code 0")
    print("      the whole show on the virtual clock took %.1f s in the page" % seconds)
    await session.ws.close()


async def cpu_of_browser(pid_root):
    """CPU seconds of the browser and every process under it."""
    total = 0.0
    tick = os.sysconf("SC_CLK_TCK")
    pids = [int(p) for p in os.listdir("/proc") if p.isdigit()]
    children = {}
    for pid in pids:
        try:
            fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append((pid, fields))
    stack = [pid_root]
    try:
        fields = open("/proc/%d/stat" % pid_root).read().rsplit(")", 1)[1].split()
        total += (int(fields[11]) + int(fields[12])) / tick
    except OSError:
        pass
    while stack:
        for pid, fields in children.get(stack.pop(), []):
            total += (int(fields[11]) + int(fields[12])) / tick
            stack.append(pid)
    return total


async def live_mode(browser, server, expected, farewell, screenshot):
    session = await cdp.connect(browser)
    await session.open(server.url("index.html?seed=%d&sample=%s" % (SEED, ",".join(map(str, LIVE_SAMPLES)))))
    await session.send("Emulation.setDeviceMetricsOverride",
                       {"width": 860, "height": 1000, "deviceScaleFactor": 1, "mobile": False})
    await session.wait_for("introState.ready", timeout=60)
    await session.evaluate("document.getElementById('start').click()")
    await session.wait_for("introState.refresh >= 60", timeout=30)

    # Real time: machine refreshes per wall second, and what it costs.
    await session.send("Performance.enable")
    metrics0 = {m["name"]: m["value"] for m in (await session.send("Performance.getMetrics"))["metrics"]}
    cpu0, wall0 = await cpu_of_browser(browser.process.pid), time.monotonic()
    r0 = (await read_state(session, "refresh"))["refresh"]
    await asyncio.sleep(4)
    r1 = (await read_state(session, "refresh"))["refresh"]
    cpu1, wall1 = await cpu_of_browser(browser.process.pid), time.monotonic()
    metrics1 = {m["name"]: m["value"] for m in (await session.send("Performance.getMetrics"))["metrics"]}
    wall = wall1 - wall0
    main_thread = (metrics1["TaskDuration"] - metrics0["TaskDuration"]) / wall
    print("      live: %.1f refreshes a second (the show's rate is about 50.3)" % ((r1 - r0) / wall))
    print("      live: the page's main thread busy %.1f %% of a core, all of Chromium %.1f %%" %
          (100 * main_thread, 100 * (cpu1 - cpu0) / wall))

    state = await read_state(session, "audio", "rate", "played")
    check(state["audio"] == "running" and state["played"] > 0,
          "live: the audio graph runs (%s at %d Hz)" % (state["audio"], state["rate"]))
    await session.wait_for("introState.recentPeak > 0.01", timeout=30, interval=0.05)
    check(True, "live: the audio output is not silent once the music plays")

    # A hidden tab stops the machine; it goes on from where it stood.
    await session.wait_for("introState.refresh >= 300", timeout=30)
    await session.evaluate(
        "Object.defineProperty(document, 'visibilityState', {value: 'hidden', configurable: true});"
        "document.dispatchEvent(new Event('visibilitychange'))")
    await asyncio.sleep(0.5)
    hidden0 = await read_state(session, "refresh", "played", "paused")
    await asyncio.sleep(1.5)
    hidden1 = await read_state(session, "refresh", "played", "paused")
    check(hidden1["paused"] and hidden0["refresh"] == hidden1["refresh"] and hidden0["played"] == hidden1["played"],
          "live: a hidden tab holds the machine (refresh %d, then %d)" % (hidden0["refresh"], hidden1["refresh"]))
    await session.evaluate(
        "Object.defineProperty(document, 'visibilityState', {value: 'visible', configurable: true});"
        "document.dispatchEvent(new Event('visibilitychange'))")
    await session.wait_for("introState.refresh >= %d" % (max(LIVE_SAMPLES) + 10), timeout=30)
    state = await read_state(session, "samples")
    for refresh in LIVE_SAMPLES:
        got = state["samples"].get(str(refresh))
        check(got == expected[refresh], "live: refresh %d equals the native frame (%s)" % (refresh, got))

    # Esc as a real key event ends the show; the farewell shows under the canvas.
    await session.key("Escape", "Escape", 27, True)
    await asyncio.sleep(0.1)
    await session.key("Escape", "Escape", 27, False)
    await session.wait_for("introState.ended || introState.failed", timeout=60)
    state = await read_state(session, "text", "exitCode", "failed")
    check(state["failed"] is None, "live: the program runs without a fault (%s)" % state["failed"])
    shown = await session.evaluate("document.getElementById('text').textContent")
    check(all(line in shown for line in farewell), "live: after Esc the farewell is under the canvas")
    check(state["exitCode"] == 0, "live: the program ends with code 0")
    if screenshot:
        import base64
        shot = await session.send("Page.captureScreenshot", {"format": "png"})
        with open(screenshot, "wb") as f:
            f.write(base64.b64decode(shot["data"]))
        print("      screenshot saved as", screenshot)
    await session.ws.close()


async def start_mode(browser, server, expected, start_refresh):
    """?start=10: the show runs unseen up to the landscape, then live from there,
    with the very frames of a whole run."""
    session = await cdp.connect(browser)
    samples = [start_refresh + 20, start_refresh + 60]
    await session.open(server.url("index.html?seed=%d&start=10&sample=%s" % (SEED, ",".join(map(str, samples)))))
    await session.wait_for("introState.ready", timeout=60)
    await session.evaluate("document.getElementById('start').click()")
    await session.wait_for("introState.refresh >= %d" % (samples[-1] + 5), timeout=120)
    state = await read_state(session, "samples", "failed")
    check(state["failed"] is None, "start: the program runs without a fault (%s)" % state["failed"])
    for refresh in samples:
        got = state["samples"].get(str(refresh))
        check(got == expected[refresh], "start: refresh %d of the landscape equals the native frame (%s)" % (refresh, got))
    state = await read_state(session, "audio", "played")
    check(state["audio"] == "running" and state["played"] > 0, "start: the sound plays from there")
    await session.ws.close()


async def main_async(args, expected, native_wav, farewell, start_refresh):
    browser = cdp.Browser()
    try:
        with cdp.FolderServer(args.page) as server:
            if not args.live_only:
                await test_mode(browser, server, expected, native_wav, farewell)
            await live_mode(browser, server, expected, farewell, args.screenshot)
            await start_mode(browser, server, expected, start_refresh)
    finally:
        browser.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--page", required=True, help="the built page's folder")
    parser.add_argument("--intro", required=True, help="the native intro program")
    parser.add_argument("--screenshot", help="save the live page at its end as this PNG")
    parser.add_argument("--live-only", action="store_true", help="skip the test-mode run")
    args = parser.parse_args()
    if not cdp.chromium_binary():
        print("browser test: no chromium installed", file=sys.stderr)
        return 1

    size = sum(os.path.getsize(os.path.join(args.page, f)) for f in os.listdir(args.page))
    print("      the page: %d bytes (%s)" % (size, ", ".join(
        "%s %d" % (f, os.path.getsize(os.path.join(args.page, f))) for f in sorted(os.listdir(args.page)))))

    with tempfile.TemporaryDirectory(prefix="intro-web-") as folder:
        native_wav = os.path.join(folder, "show.wav")
        timeline = os.path.join(folder, "timeline.txt")
        run = subprocess.run([args.intro, "--headless", "--seed", str(SEED), "--wav", native_wav,
                              "--timeline", timeline], check=True, stdout=subprocess.PIPE)
        farewell = farewell_lines(run.stdout)
        refreshes = set(LIVE_SAMPLES)
        start_refresh = 0
        for line in open(timeline):
            fields = line.split("\t")
            if fields[2] != "-":
                refreshes.add((int(fields[2]) + int(fields[3])) // 2)
            if fields[0] == "10":
                start_refresh = int(fields[2])
                refreshes.update({start_refresh + 20, start_refresh + 60})
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            hashes = dict(zip(sorted(refreshes), pool.map(
                lambda r: native_frame_hash(args.intro, r, folder), sorted(refreshes))))
        asyncio.run(main_async(args, hashes, native_wav, farewell, start_refresh))

    if FAILURES:
        print("browser test: %d check(s) failed" % len(FAILURES), file=sys.stderr)
        return 1
    print("browser test: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
