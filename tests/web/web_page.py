# SPDX-License-Identifier: MIT
"""The viewer's web page under test: a static server on 127.0.0.1 (answering
range requests, as static hosts do), headless
Chromium driven through Selenium (real key events, which bypass the
browser's own shortcuts), the canvas read back, and PNG files decoded for
comparison with the native viewer's pictures."""

import functools
import http.server
import os
import re
import struct
import threading
import time
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys


RANGE = re.compile(r"^bytes=(\d*)-(\d*)$")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript",
                      ".webmanifest": "application/manifest+json"}
    # URL path -> the length the reply claims: the file's bytes follow, and
    # the connection closes where they end (a transfer cut short).
    claims = {}
    # URL path -> (start, end, event): a reply that would carry any of the
    # file's bytes [start, end) waits for the event (a slow part of a slow
    # connection, held until the test lets it go).
    holds = {}

    def do_GET(self):
        self.wait_if_held()
        claimed = self.claims.get(self.path.split("?")[0])
        if claimed is None:
            return self.send_range() or super().do_GET()
        with open(self.translate_path(self.path), "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(claimed))
        self.end_headers()
        try:
            self.wfile.write(body[:claimed])
            self.wfile.flush()
        except OSError:
            pass
        self.close_connection = True

    def wait_if_held(self):
        hold = self.holds.get(self.path.split("?")[0])
        if hold is None:
            return
        start, end, released = hold
        asked = RANGE.match(self.headers.get("Range", ""))
        if asked and asked.group(1) != "" and asked.group(2) != "":
            first, last = int(asked.group(1)), int(asked.group(2))
            if last < start or first >= end:
                return
        released.wait(60)

    def send_range(self):
        """Answers a request for one range of a file as static hosts do (206
        with its Content-Range, 416 past the end); True when it did."""
        asked = RANGE.match(self.headers.get("Range", ""))
        path = self.translate_path(self.path)
        if not asked or asked.groups() == ("", "") or not os.path.isfile(path):
            return False
        with open(path, "rb") as f:
            body = f.read()
        first, last = asked.groups()
        if first == "":  # the last N bytes
            start, end = max(0, len(body) - int(last)), len(body)
        else:
            start, end = int(first), len(body) if last == "" else min(len(body), int(last) + 1)
        if start >= end:
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % len(body))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return True
        self.send_response(206)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end - 1, len(body)))
        self.send_header("Content-Length", str(end - start))
        self.end_headers()
        try:
            self.wfile.write(body[start:end])
        except OSError:
            pass
        return True

    def log_message(self, *args):
        pass


class Server:
    """Serves a folder on 127.0.0.1 at a free port, as any static host would;
    claims: URL paths whose replies claim a length other than the file's;
    holds: URL paths whose replies with certain bytes wait (QuietHandler)."""

    def __init__(self, root, claims=None, holds=None):
        handler = functools.partial(
            type("Handler", (QuietHandler,), {"claims": claims or {}, "holds": holds or {}}),
            directory=root)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        if self.httpd is None:
            return
        self.httpd.shutdown()
        self.httpd.server_close()
        self.httpd = None


def browser(width=1366, height=768):
    options = Options()
    options.add_argument("--headless=new")
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_argument("--window-size=%d,%d" % (width, height))
    options.add_argument("--autoplay-policy=no-user-gesture-required")
    options.binary_location = "/usr/bin/chromium"
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


# Key script names (as the native viewer's --keys takes them) to key presses.
_NAMED = {"Enter": Keys.ENTER, "Esc": Keys.ESCAPE, "Up": Keys.ARROW_UP, "Down": Keys.ARROW_DOWN,
          "Left": Keys.ARROW_LEFT, "Right": Keys.ARROW_RIGHT, "Home": Keys.HOME, "End": Keys.END,
          "PgUp": Keys.PAGE_UP, "PgDn": Keys.PAGE_DOWN,
          "Tab": Keys.TAB, "Space": Keys.SPACE,
          **{"F%d" % n: getattr(Keys, "F%d" % n) for n in range(1, 13)}}
_MODIFIERS = {"Alt": Keys.ALT, "Ctrl": Keys.CONTROL, "Shift": Keys.SHIFT}


def press(driver, name):
    """Sends one key as a person's key event; Alt-X, Ctrl-X and Shift-X hold
    the modifier."""
    actions = ActionChains(driver)
    modifier = None
    head, _, rest = name.partition("-")
    if head in _MODIFIERS and rest:
        modifier = _MODIFIERS[head]
        name = rest
    key = _NAMED.get(name, name.lower() if modifier else name)
    if modifier:
        actions.key_down(modifier).send_keys(key).key_up(modifier)
    else:
        actions.send_keys(key)
    actions.perform()


def state(driver):
    return driver.execute_script(
        "const p = window.rpkPage, $ = (id) => document.getElementById(id);"
        " return p ? {opened: p.opened, ended: p.ended, keyWait: p.keyWait, draws: p.draws,"
        " message: $('message').hidden || !$('message-text').textContent ? null :"
        " $('message-text').textContent, why: $('message-why').textContent,"
        " open: !$('message').hidden && !$('open').hidden, hint: $('hint').textContent,"
        " notice: $('notice').hidden ? null : $('notice').textContent} : null")


def wait_for(driver, test, timeout_s=10.0, what="the page"):
    """Polls the page's state until test(state) holds."""
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        s = state(driver)
        if s is not None and test(s):
            return s
        time.sleep(0.02)
    raise AssertionError("timed out waiting for %s (last state %s)" % (what, state(driver)))


def wait_for_key_wait(driver, timeout_s=10.0):
    """Until the viewer waits for a key with nothing more to draw: key-waiting
    and the same picture on two looks 100 ms apart."""
    deadline = time.monotonic() + timeout_s
    last = None
    while time.monotonic() < deadline:
        s = state(driver)
        if s and s["keyWait"]:
            if last is not None and last["draws"] == s["draws"]:
                return s
            last = s
            time.sleep(0.1)
            continue
        last = None
        time.sleep(0.02)
    raise AssertionError("the viewer never settled to wait for a key (state %s)" % state(driver))


def canvas_rgba(driver):
    """The canvas's 640 x 350 pixels as RGBA bytes."""
    text = driver.execute_script(
        "const c = document.getElementById('page');"
        "const d = c.getContext('2d').getImageData(0, 0, 640, 350).data;"
        "let s = ''; for (let i = 0; i < d.length; i += 8192)"
        " s += String.fromCharCode.apply(null, d.subarray(i, i + 8192)); return btoa(s);")
    import base64
    return base64.b64decode(text)


def read_png_rgba(path):
    """Decodes an 8-bit RGB or RGBA PNG (as the viewer writes them) to RGBA bytes."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(path + ": only 8-bit RGB(A) pictures are read here")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    out = bytearray()
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = line
        if channels == 4:
            out += line
        else:
            for x in range(width):
                out += line[x * 3:x * 3 + 3] + b"\xff"
    return width, height, bytes(out)


def phone(driver, width, height):
    """From now on the page is seen as on a touch phone of width x height CSS
    pixels (DevTools' device emulation); a page loaded after this sees a
    coarse pointer."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 3, "mobile": True})
    driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})


def touch(driver, points):
    """One finger down at the first (x, y), moved through the others, lifted
    at the last: a tap when there is one point, a swipe when there are more."""
    x, y = points[0]
    driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                           {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
    for x, y in points[1:]:
        time.sleep(0.02)
        driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                               {"type": "touchMove", "touchPoints": [{"x": x, "y": y}]})
    driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})


def rect(driver, element_id):
    return driver.execute_script(
        "const r = document.getElementById(arguments[0]).getBoundingClientRect();"
        " return {x: r.x, y: r.y, w: r.width, h: r.height};", element_id)
