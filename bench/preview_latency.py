#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""How long rpk preview takes from a save to the new card on view.

Runs `rpk preview` on a copy of the sample presentation with a headless
viewer on the real clock, then saves changes as an editor does (a new file
renamed over the old one): a card's text, then the card's picture. The moment
a change is on view is when the restarted viewer, having drawn the card,
waits for a key and writes its picture of the page (--snap-dir); a window
presents the page at that same point. Prints each kind's median, smallest
and largest latency over the runs, and the preview's own build times.

usage: bench/preview_latency.py RPK RPKVIEW [RUNS]
  (from a release build: build/release/tools/rpk build/release/app/rpkview)
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "content", "demo")
CARD = "CardStorm"
TEXT = os.path.join("texts", "storm.e.txt")
PICTURE = os.path.join("art", "storm.svg")
LIMIT_S = 30


def save(path, text):
    with open(path + ".new", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".new", path)


def whole_png(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return False
    return data.endswith(b"IEND\xaeB`\x82")


def wait_for_png(path):
    until = time.monotonic() + LIMIT_S
    while time.monotonic() < until:
        if whole_png(path):
            return time.monotonic()
        time.sleep(0.0005)
    raise SystemExit("no picture of the page came: " + path)


def edit_text(text, n):
    # The card's first six letters spell the run's number: new text each time.
    letters = []
    for _ in range(6):
        letters.append(chr(ord("a") + n % 26))
        n //= 26
    out, i = [], 0
    for c in text:
        if c.isalpha() and i < 6:
            out.append(letters[i])
            i += 1
        else:
            out.append(c)
    return "".join(out)


def edit_picture(svg, n):
    # The first fill colour, different in each run.
    colour = (0x555555 ^ (n * 2654435761)) & 0xFFFFFF
    return re.sub(r'fill="#[0-9A-Fa-f]{6}"', 'fill="#%06x"' % colour, svg, count=1)


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    rpk, viewer = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 15
    work = tempfile.mkdtemp(prefix="rpk-preview-bench-")
    source = os.path.join(work, "src")
    snaps = os.path.join(work, "snaps")
    shutil.copytree(SAMPLE, source)
    os.mkdir(snaps)
    first = os.path.join(snaps, "0001.png")
    preview = subprocess.Popen(
        [rpk, "preview", source, "--out=" + os.path.join(work, "out"), "--start=" + CARD,
         "--viewer=" + viewer, "--", "--headless", "--clock=real", "--keys=wait:100000000",
         "--snap-dir=" + snaps],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        wait_for_png(first)
        results = {}
        for kind, path, edit in (("text", TEXT, edit_text), ("picture", PICTURE, edit_picture)):
            full = os.path.join(source, path)
            with open(full, encoding="utf-8") as f:
                original = f.read()
            latencies = []
            for n in range(1, runs + 1):
                os.remove(first)
                changed = edit(original, n * 7919 + (0 if kind == "text" else 3))
                start = time.monotonic()
                save(full, changed)
                latencies.append((wait_for_png(first) - start) * 1000)
            results[kind] = latencies
    finally:
        preview.terminate()
        out, _ = preview.communicate(timeout=LIMIT_S)
        shutil.rmtree(work, ignore_errors=True)
    builds = [float(m) for m in re.findall(r"rebuilt in (\d+) ms", out)]
    for kind, latencies in results.items():
        print("%-8s save to card on view: median %6.1f ms  (min %6.1f, max %6.1f, %d runs)"
              % (kind, statistics.median(latencies), min(latencies), max(latencies),
                 len(latencies)))
    half = len(builds) // 2
    if half:
        print("rebuild inside it: text median %.0f ms, picture median %.0f ms"
              % (statistics.median(builds[:half]), statistics.median(builds[half:])))


if __name__ == "__main__":
    main()
