#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""How soon the web page shows the sample's first title picture, in headless
Chromium as a first visit (no HTTP cache, no service worker), served from
127.0.0.1 as a static host serves it (HTML, JavaScript and WebAssembly sent
gzip-compressed, the libraries as they are):

- throttled as DevTools does it: 1.6 Mbit/s down, 150 ms round trip
  (goal: the first title picture 1.5 s after navigation);
- unthrottled (goal 150 ms);
- the yardstick beside them: an empty page's load event under the same
  throttling.

The three are measured in turn within each round, RUNS rounds; the figures
are medians, in milliseconds after navigation start. The first picture's
time is when the page drew it on the canvas (the browser paints it at its
next frame). With OTHER_SITE (another export, such as one made with an
earlier viewer), its first picture is measured in the same rounds, beside.
The libraries are served as they are, with range requests answered.

usage: web_loading.py EXPORTED_SITE [RUNS [OTHER_SITE]]
       web_loading.py --serve EXPORTED_SITE PORT
(--serve: only serves the site as here, on 127.0.0.1:PORT, for other tools
such as Lighthouse.)
"""

import functools
import gzip
import http.server
import os
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import web_page  # noqa: E402

THROTTLED = {"offline": False, "latency": 150, "downloadThroughput": 1.6e6 / 8,
             "uploadThroughput": 1.6e6 / 8}
UNTHROTTLED = {"offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1}
COMPRESSED = (".html", ".js", ".wasm", ".webmanifest", ".svg")
EMPTY_PAGE = b"<!doctype html><html lang=en><title>empty</title><p>empty</p></html>"


class Handler(web_page.QuietHandler):
    packed = {}

    def do_GET(self):
        path = self.translate_path(self.path)
        if self.path.split("?")[0] == "/empty.html":
            return self.reply(EMPTY_PAGE, "text/html", None)
        if not path.endswith(COMPRESSED) or "gzip" not in self.headers.get("Accept-Encoding", ""):
            return super().do_GET()
        if not os.path.isfile(path):
            return self.send_error(404)
        if path not in self.packed:
            with open(path, "rb") as f:
                self.packed[path] = gzip.compress(f.read(), 9)
        return self.reply(self.packed[path], self.guess_type(path), "gzip")

    def reply(self, body, kind, encoding):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        if encoding:
            self.send_header("Content-Encoding", encoding)
        self.end_headers()
        self.wfile.write(body)


def first_picture(driver, url):
    """The first picture's time, waited for inside the page: a poll from
    outside (a DevTools call every few milliseconds) slows the throttled
    transfers it is measuring."""
    driver.get("about:blank")
    driver.get(url)
    driver.set_script_timeout(60)
    return driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        " const look = () => rpkPage.firstDraws.length ? done(rpkPage.firstDraws[0])"
        " : setTimeout(look, 50); look();")


def settle(driver):
    """What the page just measured was still fetching (the rest of a library)
    would go on under the throttling and slow the next page: it finishes
    unthrottled first."""
    driver.execute_cdp_cmd("Network.emulateNetworkConditions", UNTHROTTLED)
    driver.get("about:blank")
    time.sleep(0.5)


def empty_load(driver, url):
    driver.get("about:blank")
    driver.get(url)
    return driver.execute_script(
        "return performance.getEntriesByType('navigation')[0].loadEventEnd;")


def serve(site, port=0):
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port),
                                            functools.partial(Handler, directory=site))
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd, "http://127.0.0.1:%d" % httpd.server_address[1]


def main():
    if sys.argv[1] == "--serve":
        httpd, base = serve(sys.argv[2], int(sys.argv[3]))
        print("serving %s at %s/" % (sys.argv[2], base), flush=True)
        threading.Event().wait()
    site = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    other = sys.argv[3] if len(sys.argv) > 3 else None
    httpd, base = serve(site)
    other_httpd, other_base = serve(other) if other else (None, None)
    driver = web_page.browser()
    figures = {"throttled": [], "unthrottled": [], "empty": []}
    if other:
        figures.update({"other throttled": [], "other unthrottled": []})
    try:
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
        driver.execute_cdp_cmd("Network.setBypassServiceWorker", {"bypass": True})
        for _ in range(runs):
            driver.execute_cdp_cmd("Network.emulateNetworkConditions", THROTTLED)
            figures["empty"].append(empty_load(driver, base + "/empty.html"))
            figures["throttled"].append(first_picture(driver, base + "/index.html"))
            if other:
                settle(driver)
                driver.execute_cdp_cmd("Network.emulateNetworkConditions", THROTTLED)
                figures["other throttled"].append(first_picture(driver, other_base + "/index.html"))
            driver.execute_cdp_cmd("Network.emulateNetworkConditions", UNTHROTTLED)
            figures["unthrottled"].append(first_picture(driver, base + "/index.html"))
            if other:
                figures["other unthrottled"].append(first_picture(driver, other_base + "/index.html"))
    finally:
        driver.quit()
        httpd.shutdown()
        if other_httpd:
            other_httpd.shutdown()
    median = {name: statistics.median(values) for name, values in figures.items()}
    print("loading   first title picture, 1.6 Mbit/s and 150 ms: %.0f ms after navigation"
          " (goal 1500 ms); an empty page's load under the same: %.0f ms (ratio %.1f)"
          % (median["throttled"], median["empty"], median["throttled"] / median["empty"]))
    print("loading   first title picture, unthrottled loopback: %.0f ms (goal 150 ms)"
          % median["unthrottled"])
    if other:
        print("loading   %s beside it: throttled %.0f ms (ratio %.2f), unthrottled %.0f ms (ratio %.2f)"
              % (other, median["other throttled"], median["throttled"] / median["other throttled"],
                 median["other unthrottled"], median["unthrottled"] / median["other unthrottled"]))
    print("loading   medians of %d rounds; each: %s" % (runs, ", ".join(
        "%s %s" % (name, " ".join("%.0f" % v for v in values)) for name, values in figures.items())))


if __name__ == "__main__":
    main()
