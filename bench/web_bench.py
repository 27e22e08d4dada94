#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The web page's figures, on the sample presentation, served from 127.0.0.1
to headless Chromium:

- transfer: rpkview.js + rpkview.wasm, gzip -9 compressed (goal 150 KB);
- first screen: the first picture on the canvas after the page's load event
  (goal 300 ms), median of RUNS page loads;
- key to canvas: a key event at the main menu to its new page drawn on the
  canvas (goal one frame, 16 ms, at the median);
- idle CPU: the tab's renderer and the GPU process (their process ids from
  the DevTools protocol, their processor time in nanoseconds) while the main
  menu waits for a key, beside an empty page measured the same way, the two
  in turn (goal 0.5 % of a core);
- sound: the first card's tune as the page renders it against the native
  viewer's --wav of the same walk: the pitch of every note and the place of
  every note edge (goal 5 ms), and the gaps heard over 30 s (goal none).

usage: web_bench.py RPKVIEW SITE_WITH_LIBRARIES [RUNS]
"""

import base64
import json
import math
import os
import socket
import struct
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import web_page  # noqa: E402

RATE = 44100


def gz_size(path):
    return len(subprocess.run(["gzip", "-9c", path], capture_output=True, check=True).stdout)


def transfer(site):
    sizes = {name: (os.path.getsize(os.path.join(site, name)), gz_size(os.path.join(site, name)))
             for name in ("rpkview.js", "rpkview.wasm")}
    for name, (raw, gz) in sizes.items():
        print("transfer  %-13s %7d bytes, %6d gzip" % (name, raw, gz))
    total = sum(gz for _, gz in sizes.values())
    print("transfer  viewer total  %6.1f KB gzip (goal 150 KB)" % (total / 1000))


def first_screen(driver, url, runs):
    after_load, after_start = [], []
    for _ in range(runs):
        driver.get("about:blank")
        driver.get(url)
        web_page.wait_for_key_wait(driver)
        draws, load, start = driver.execute_script(
            "const n = performance.getEntriesByType('navigation')[0];"
            "return [rpkPage.firstDraws, n.loadEventStart, n.startTime];")
        # The first title picture is the first one presented (the busy
        # picture stands only while it loads, with no wait to show it); the
        # second follows after the title's pause of 301 ticks (323 ms).
        after_load.append([t - load for t in draws[:2]])
        after_start.append(draws[0] - start)
    print("first     first title picture %.0f ms after the load event (%.0f ms after navigation),"
          " the second %.0f ms after it (medians of %d; goal 300 ms)"
          % (statistics.median(a[0] for a in after_load), statistics.median(after_start),
             statistics.median(a[1] - a[0] for a in after_load), runs))


def key_to_canvas(driver, url, presses):
    driver.get(url)
    web_page.wait_for_key_wait(driver)
    web_page.press(driver, "Enter")
    web_page.wait_for_key_wait(driver)
    driver.execute_script(
        "window.keyAt = 0; addEventListener('keydown', () => { keyAt = performance.now(); },"
        " {capture: true});")
    delays = []
    for i in range(presses):
        before = web_page.state(driver)["draws"]
        web_page.press(driver, "Down" if i % 2 == 0 else "Up")
        web_page.wait_for(driver, lambda s: s["draws"] > before and s["keyWait"], what="the page")
        delays.append(driver.execute_script("return rpkPage.drawnAt - keyAt;"))
    delays.sort()
    print("key       key event to its page on the canvas: median %.2f ms, p90 %.2f ms, max %.2f ms"
          " (%d keys; goal 16 ms at the median)" % (statistics.median(delays),
                                                   delays[int(0.9 * len(delays))], delays[-1],
                                                   len(delays)))


def devtools_call(driver, method):
    """A call of the DevTools protocol on the browser's own target (which
    chromedriver's page session cannot reach), over a plain WebSocket."""
    address = driver.capabilities["goog:chromeOptions"]["debuggerAddress"]
    with urllib.request.urlopen("http://%s/json/version" % address) as answer:
        path = "/" + json.load(answer)["webSocketDebuggerUrl"].split("/", 3)[3]
    host, port = address.rsplit(":", 1)
    with socket.create_connection((host, int(port)), timeout=10) as sock:
        key = base64.b64encode(os.urandom(16)).decode()
        sock.sendall(("GET %s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                      "Sec-WebSocket-Version: 13\r\n\r\n" % (path, address, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += sock.recv(1)

        def exactly(count):
            data = b""
            while len(data) < count:
                more = sock.recv(count - len(data))
                if not more:
                    raise OSError("the DevTools connection closed")
                data += more
            return data

        payload = json.dumps({"id": 1, "method": method}).encode()
        mask = os.urandom(4)
        length = (bytes([0x80 | len(payload)]) if len(payload) < 126
                  else bytes([0x80 | 126]) + struct.pack(">H", len(payload)))
        sock.sendall(bytes([0x81]) + length + mask +
                     bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))
        while True:
            count = exactly(2)[1] & 0x7F
            if count == 126:
                count = struct.unpack(">H", exactly(2))[0]
            elif count == 127:
                count = struct.unpack(">Q", exactly(8))[0]
            message = json.loads(exactly(count))
            if message.get("id") == 1:
                return message["result"]


def chromium_processes(driver):
    """Process ids by type ("renderer", "GPU", ...) as the browser names them."""
    found = {}
    for process in devtools_call(driver, "SystemInfo.getProcessInfo")["processInfo"]:
        found.setdefault(process["type"], []).append(process["id"])
    return found


def cpu_ns(pid):
    """Processor time of every thread of a process, in nanoseconds (0 once
    it has ended)."""
    total = 0
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return 0
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except OSError:
            continue
    return total


def load_in_tab(driver, load):
    """Loads a page and returns the tab's renderer: of the browser's
    renderers, the one that worked most while the page loaded."""
    renderers = chromium_processes(driver).get("renderer", [])
    before = {pid: cpu_ns(pid) for pid in renderers}
    load()
    return max(renderers, key=lambda pid: cpu_ns(pid) - before[pid])


def idle_cpu(driver, url, seconds):
    gpu = chromium_processes(driver).get("GPU", [])

    def measure(renderer):
        pids = [renderer] + gpu
        start_cpu, start = sum(cpu_ns(p) for p in pids), time.monotonic()
        time.sleep(seconds)
        spent = sum(cpu_ns(p) for p in pids) - start_cpu
        return 100 * spent / 1e9 / (time.monotonic() - start)

    def blank_page():
        driver.get("about:blank")
        time.sleep(1)

    def menu_page():
        driver.get(url)
        web_page.wait_for_key_wait(driver)
        web_page.press(driver, "Enter")  # the main menu, and the sound device started
        web_page.wait_for_key_wait(driver)
        time.sleep(1)

    # The two measured in turn, each twice.
    menu, blank = [], []
    for _ in range(2):
        blank.append(measure(load_in_tab(driver, blank_page)))
        renderer = load_in_tab(driver, menu_page)
        menu.append(measure(renderer))
    print("cpu       the main menu waiting for a key: %.3f %% of a core; an empty page: %.3f %%"
          " (the tab's renderer, pid %d, and the GPU process %s, from their schedstat; medians of"
          " 2 x %d s; goal 0.5 %% for the page)"
          % (statistics.median(menu), statistics.median(blank), renderer,
             ",".join(map(str, gpu)) or "none", seconds))


# ---- sound ------------------------------------------------------------------

def notes(samples, start_s=0.0):
    """The square wave's notes as (start s, frequency Hz) from its zero
    crossings: a note begins where the half-wave length changes."""
    crossings = []
    previous = 0
    for i, value in enumerate(samples):
        sign = 1 if value > 500 else -1 if value < -500 else 0
        if sign and previous and sign != previous:
            crossings.append(i)
        if sign:
            previous = sign
    found = []
    run_start, run_half = None, None
    for a, b in zip(crossings, crossings[1:]):
        half = b - a
        if half > RATE // 19:  # silence between notes
            run_start, run_half = None, None
            continue
        if run_half is None or abs(half - run_half) > max(1.5, 0.03 * run_half):
            run_start, run_half = a, half
            found.append([start_s + a / RATE, 0.0, []])
        found[-1][2].append(half)
    return [(t, RATE / (2 * statistics.median(h))) for t, _, h in found if len(h) >= 4]


def read_wav(path):
    with wave.open(path) as w:
        frames = w.readframes(w.getnframes())
    return [int.from_bytes(frames[i:i + 2], "little", signed=True) for i in range(0, len(frames), 2)]


def match(web, native):
    """Aligns the web's notes on the native ones (the runs' keys came at
    other times) and pairs each web note with the native note at its place."""
    best = None
    for i in range(min(40, len(web))):
        for j in range(len(native)):
            offset = native[j][0] - web[i][0]
            paired = []
            for t, f in web:
                k = min(range(len(native)), key=lambda n: abs(native[n][0] - (t + offset)))
                paired.append((t + offset - native[k][0], f, native[k][1]))
            score = sum(1 for d, f, g in paired if abs(d) < 0.005 and abs(f - g) < 0.02 * g)
            if best is None or score > best[0]:
                best = (score, paired)
        if best and best[0] > 0.9 * len(web):
            break
    return best[1]


def sound(driver, url, rpkview, site, seconds):
    with tempfile.TemporaryDirectory() as work:
        native_wav = os.path.join(work, "native.wav")
        ticks = int(seconds * 932)
        subprocess.run([rpkview, "--headless", "--dir=" + site, "--wav=" + native_wav,
                        "--keys=wait:600 Enter wait:400 Enter wait:%d Alt-X wait:100 y" % ticks],
                       check=True, timeout=120)
        native = notes(read_wav(native_wav))
    driver.get(url)
    driver.execute_script("rpkPage.capture = []; rpkPage.startSound();")
    web_page.wait_for_key_wait(driver)
    web_page.press(driver, "Enter")
    web_page.wait_for_key_wait(driver)
    card_at = driver.execute_script("return rpkPage.capture.length;")
    web_page.press(driver, "Enter")  # the first card, whose tune goes on until a key
    web_page.wait_for_key_wait(driver)
    tune_from = driver.execute_script("return performance.now();")
    time.sleep(seconds)
    # The gaps first: handing over the samples holds the page up itself.
    gap_times = driver.execute_script("return rpkPage.soundGaps;")
    gaps = sum(1 for t in gap_times if t > tune_from)
    blocks = driver.execute_script("const c = rpkPage.capture; rpkPage.capture = null; return c;")
    blocks = blocks[card_at:]
    samples, first = [], blocks[0][0] if blocks else 0
    holes = 0
    for start, block in blocks:
        expected = first + len(samples)
        if start != expected:
            holes += 1
            samples += [0] * max(0, int(start - expected))
        samples += block
    web = notes(samples, first / RATE)
    # The native run's card begins after its second key (1000 ticks).
    card_native = [n for n in native if n[0] > 1000 / 932]
    paired = match(web[2:-2], card_native)
    edges = sorted(abs(d) * 1000 for d, _, _ in paired)
    pitch = max(abs(f - g) / g * 100 for _, f, g in paired)
    print("sound     %d notes over %.0f s of the card's tune: note edges off the native --wav by"
          " median %.3f ms, max %.3f ms; pitch off by at most %.2f %% (goal 5 ms)"
          % (len(paired), len(samples) / RATE, statistics.median(edges), edges[-1], pitch))
    print("sound     gaps heard while the card's tune played: %d (%d in the whole run, at"
          " screen changes); breaks in the sample stream: %d (goal none)"
          % (gaps, len(gap_times), holes))


def main():
    rpkview, site = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 9
    transfer(site)
    server = web_page.Server(site)
    url = server.url + "/index.html"
    driver = web_page.browser()
    try:
        first_screen(driver, url, runs)
        key_to_canvas(driver, url, 4 * runs)
        idle_cpu(driver, url, 10)
        sound(driver, url, rpkview, site, 30)
    finally:
        driver.quit()
        server.close()


if __name__ == "__main__":
    main()
