"""A small client of the Chrome DevTools protocol: starts headless Chromium,
serves a folder on 127.0.0.1 and talks to one page over a WebSocket."""

import asyncio
import functools
import http.server
import json
import os
import re
import shutil
import subprocess
import tempfile
import threading

import websockets


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class FolderServer:
    """Serves `folder` on 127.0.0.1 at a free port, in a thread."""

    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()

    def url(self, path):
        return "http://127.0.0.1:%d/%s" % (self.port, path)


def chromium_binary():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Browser:
    """Headless Chromium with the DevTools protocol on a pipe-announced port."""

    def __init__(self, extra_args=()):
        self.profile = tempfile.mkdtemp(prefix="intro-web-test-")
        args = [chromium_binary(), "--headless", "--no-sandbox", "--disable-gpu",
                "--autoplay-policy=no-user-gesture-required", "--no-first-run",
                "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0",
                "--user-data-dir=" + self.profile, *extra_args, "about:blank"]
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True)
        self.ws_url = None
        for line in self.process.stderr:
            m = re.search(r"DevTools listening on (ws://\S+)", line)
            if m:
                self.ws_url = m.group(1)
                break
        if not self.ws_url:
            raise RuntimeError("chromium did not start its DevTools endpoint")
        # Keep draining stderr so the browser never blocks on it.
        threading.Thread(target=lambda: [None for _ in self.process.stderr], daemon=True).start()

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


class Session:
    """One page target of the browser, attached in flat mode."""

    def __init__(self, ws):
        self.ws = ws
        self.next_id = 0
        self.pending = {}
        self.session_id = None
        self.reader = asyncio.ensure_future(self._read())

    async def _read(self):
        async for message in self.ws:
            msg = json.loads(message)
            future = self.pending.pop(msg.get("id"), None)
            if future is not None and not future.done():
                future.set_result(msg)

    async def send(self, method, params=None, session=True, timeout=60):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session_id:
            msg["sessionId"] = self.session_id
        future = asyncio.get_event_loop().create_future()
        self.pending[self.next_id] = future
        await self.ws.send(json.dumps(msg))
        reply = await asyncio.wait_for(future, timeout)
        if "error" in reply:
            raise RuntimeError("%s: %s" % (method, reply["error"]))
        return reply.get("result", {})

    async def open(self, url):
        target = await self.send("Target.createTarget", {"url": "about:blank"}, session=False)
        attached = await self.send("Target.attachToTarget",
                                   {"targetId": target["targetId"], "flatten": True}, session=False)
        self.session_id = attached["sessionId"]
        await self.send("Page.enable")
        await self.send("Runtime.enable")
        await self.send("Page.navigate", {"url": url})

    async def evaluate(self, expression, timeout=60):
        result = await self.send("Runtime.evaluate",
                                 {"expression": expression, "returnByValue": True, "awaitPromise": True},
                                 timeout=timeout)
        if "exceptionDetails" in result:
            raise RuntimeError("page script failed: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    async def wait_for(self, expression, timeout, interval=0.1):
        loop = asyncio.get_event_loop()
        deadline = loop.time() + timeout
        while True:
            # Before the page has loaded its names are not there yet.
            value = await self.evaluate("(() => { try { return (%s); } catch (e) { return false; } })()" % expression)
            if value:
                return value
            if loop.time() > deadline:
                raise TimeoutError("the page never had: " + expression)
            await asyncio.sleep(interval)

    async def key(self, key, code, windows_code, down):
        await self.send("Input.dispatchKeyEvent", {
            "type": "keyDown" if down else "keyUp", "key": key, "code": code,
            "windowsVirtualKeyCode": windows_code, "nativeVirtualKeyCode": windows_code})


async def connect(browser):
    ws = await websockets.connect(browser.ws_url, max_size=64 * 1024 * 1024)
    return Session(ws)
