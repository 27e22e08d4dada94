#!/usr/bin/python3
"""The viewer in a browser, end to end: `rpk export --web` makes a folder of
the sample presentation, a static server on 127.0.0.1 serves it, headless
Chromium walks the sample with real key events (the language changed twice
with Alt-L, to the Russian menu; two keys from the page's on-screen key bar),
and every screen on the canvas must be the
native viewer's headless picture of the same step, pixel for pixel. Then the
exit question is answered yes and the closing screen must stand, and a page
whose folder has no libraries, or a damaged one, must show the native
viewer's start-up message.

usage: web_e2e.py RPKVIEW RPK WEB_SITE DEMO_SOURCE
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_page  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

# The walk: each key, and the ticks the native run lets pass before it (the
# screens it leads to wait for a key, so the browser, on the real clock,
# reaches the same pictures).
WALK = [("Enter", 600), ("Down", 400), ("Alt-L", 400), ("Alt-L", 400), ("Enter", 400),
        ("F1", 800), ("Esc", 600), ("Alt-A", 400), ("Esc", 600), ("Alt-X", 400)]
# Steps whose key comes from the page's on-screen key bar instead.
FROM_KEY_BAR = {6: "Escape", 9: "KeyX"}
TITLE = "The Lighthouse"


def native_pictures(rpkview, site, out):
    """Runs the walk headless; picture NN is the screen before key NN + 1."""
    words = []
    for number, (key, ticks) in enumerate(WALK):
        words += ["wait:%d" % ticks, "snap:%02d" % number, key]
    words += ["wait:600", "snap:%02d" % len(WALK), "y"]
    subprocess.run([rpkview, "--headless", "--dir=" + site, "--snap-dir=" + out,
                    "--keys=" + " ".join(words)], check=True, timeout=60)
    return [os.path.join(out, "%02d.png" % n) for n in range(len(WALK) + 1)]


def native_startup_message(rpkview, empty_dir):
    run = subprocess.run([rpkview, "--headless", "--dir=" + empty_dir], capture_output=True,
                         text=True, timeout=30)
    return run.returncode, run.stdout.strip()


def check_canvas(driver, picture, step):
    width, height, expected = web_page.read_png_rgba(picture)
    assert (width, height) == (640, 350), picture
    got = web_page.canvas_rgba(driver)
    if got != expected:
        wrong = sum(1 for i in range(0, len(got), 4) if got[i:i + 4] != expected[i:i + 4])
        raise AssertionError("screen %d: %d pixels differ from %s" % (step, wrong, picture))


def main():
    rpkview, rpk, site, source = sys.argv[1:5]
    started = time.monotonic()
    with tempfile.TemporaryDirectory() as work:
        exported = os.path.join(work, "lighthouse")
        subprocess.run([rpk, "export", "--web", source, "-o", exported, "--title=" + TITLE,
                        "--viewer=" + site], check=True, timeout=120,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for name in ["index.html", "rpkview.js", "rpkview.wasm", "rpkview-sound.js",
                     "present.rpk", "pictures.rpk", "binary.rpk"]:
            assert os.path.isfile(os.path.join(exported, name)), "export made no " + name
        pictures = native_pictures(rpkview, exported, os.path.join(work, "native"))
        empty = os.path.join(work, "empty")
        os.mkdir(empty)
        status, message = native_startup_message(rpkview, empty)
        assert status != 0 and message, "the native viewer started without libraries"
        # A font library cut short after its header.
        damaged = os.path.join(work, "damaged")
        os.mkdir(damaged)
        for name in ["present.rpk", "pictures.rpk", "binary.rpk"]:
            with open(os.path.join(exported, name), "rb") as f:
                data = f.read()
            with open(os.path.join(damaged, name), "wb") as f:
                f.write(data[:64] if name == "binary.rpk" else data)
        damaged_status, damaged_message = native_startup_message(rpkview, damaged)
        assert damaged_status != 0 and damaged_message != message, damaged_message

        server = web_page.Server(work)
        driver = web_page.browser()
        try:
            driver.get(server.url + "/lighthouse/index.html")
            assert driver.title == TITLE, "the page's title is %r" % driver.title
            web_page.wait_for_key_wait(driver)
            driver.find_element(By.ID, "show-keys").click()
            for step, (key, _) in enumerate(WALK):
                check_canvas(driver, pictures[step], step)
                if step in FROM_KEY_BAR:
                    driver.find_element(
                        By.CSS_SELECTOR, '#bar-keys button[data-code="%s"]' % FROM_KEY_BAR[step]
                        + ('[data-mods="4"]' if key.startswith("Alt-") else ":not([data-mods])")
                    ).click()
                else:
                    web_page.press(driver, key)
                web_page.wait_for_key_wait(driver)
            check_canvas(driver, pictures[len(WALK)], len(WALK))
            # The first key started the sound, and its hint went.
            assert driver.execute_script("return rpkPage.soundOn()"), "the sound never started"
            assert not driver.find_element(By.ID, "hint").is_displayed()
            web_page.press(driver, "y")
            s = web_page.wait_for(driver, lambda s: s["message"] is not None, what="the end")
            assert s["message"] == "The presentation has ended.", s
            assert s["ended"], s

            # The same page without libraries in its folder.
            driver.get(server.url + "/lighthouse/index.html?dir=../empty")
            s = web_page.wait_for(driver, lambda s: s["message"] is not None,
                                  what="the start-up message")
            assert s["message"] == message, "page says %r, native %r" % (s["message"], message)
            assert not s["opened"], s
            driver.get(server.url + "/lighthouse/index.html?dir=../damaged")
            s = web_page.wait_for(driver, lambda s: s["message"] is not None,
                                  what="the start-up message")
            assert s["message"] == damaged_message, (s["message"], damaged_message)
        finally:
            driver.quit()
            server.close()
    print("web e2e: %d screens identical, exit and start-up messages as native (%.1f s)"
          % (len(WALK) + 1, time.monotonic() - started))


if __name__ == "__main__":
    main()
