#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The viewer in a browser, end to end: `rpk export --web` makes a folder of
the sample presentation, a static server on 127.0.0.1 serves it, and headless
Chromium is used as a reader would use it:

- at 1366 x 768 the sample is walked with real key events (the language
  changed twice with Alt-L, to the Russian menu; two keys from the page's
  on-screen key bar), and every screen on the canvas must be the native
  viewer's headless picture of the same step, pixel for pixel; then the exit
  question is answered yes and the closing screen must stand;
- keys the viewer does not read keep the browser's meaning (not
  defaultPrevented) and its own are taken; Alt-Enter enters and leaves full
  screen; Tab reaches every button, each with a focus ring, and Enter on a
  button presses the button;
- the page never overlaps a control and is the largest 4:3 rectangle the
  room allows, at 1366 x 768, at 800 x 600 with the key bar, and on a touch
  phone at 390 x 844 and 844 x 390, where in full screen every key of the
  key bar is on screen and works, a tap on the title, a swipe on a card, a
  tap on a card's right and left halves and a tap on a menu item do what the
  native viewer does with Enter, PgDn, PgUp and the keys to that item;
- a page with no presentation beside it runs the reader's own files, picked
  through the file input (upper-case names) and as a .zip, and lists them
  for reopening and forgetting;
- every failure says its sentence: the viewer's files or a library missing,
  cut short, too large or damaged, a ?dir= that leaves the page's folder, a
  browser without WebAssembly or audio worklets;
- served as static hosts serve (range requests answered), the title shows
  while most of pictures.rpk is held back;
- after a first visit the page opens and runs with the server gone.

usage: web_e2e.py RPKVIEW RPK WEB_SITE DEMO_SOURCE
(WEB_E2E_ONLY=walk,keys,... runs only those parts, while working on one.)
"""

import os
import shutil
import subprocess
import sys
import struct
import tempfile
import threading
import time
import zipfile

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
# The phone's walk: a tap on the title, Enter from the key bar (to the first
# card), Home from the key bar (back to the menu), a tap on the menu's second
# item; natively Enter, Enter, Home, Down Enter.
PHONE_WALK = [("Enter", 600), ("Enter", 400), ("Home", 600), ("Down Enter", 600)]
# The menu's second item, "Pictures of the coast", on the 640 x 350 page.
SECOND_ITEM = (120, 173)
TITLE = "The Lighthouse"
LIBRARIES = ["present.rpk", "pictures.rpk", "binary.rpk"]
# Keys the viewer never reads: the browser's (moving focus, reload, zoom,
# tabs, the address bar, its full screen and tools).
BROWSER_KEYS = ["Tab", "Shift-Tab", "Ctrl-r", "Ctrl-=", "Ctrl--", "Ctrl-0", "Ctrl-t", "Ctrl-w",
                "Ctrl-l", "F11", "F12"]
VIEWER_KEYS = ["Down", "Up", "F1", "Esc", "Alt-l"]


def native_pictures(rpkview, site, out, walk, last="y"):
    """Runs a walk headless; picture NN is the screen before key NN + 1."""
    words = []
    for number, (key, ticks) in enumerate(walk):
        words += ["wait:%d" % ticks, "snap:%02d" % number, key]
    words += ["wait:600", "snap:%02d" % len(walk), last]
    subprocess.run([rpkview, "--headless", "--dir=" + site, "--snap-dir=" + out,
                    "--keys=" + " ".join(words)], check=True, timeout=60)
    return [os.path.join(out, "%02d.png" % n) for n in range(len(walk) + 1)]


def native_run(rpkview, folder):
    run = subprocess.run([rpkview, "--headless", "--dir=" + folder], capture_output=True,
                         text=True, timeout=30)
    return run.returncode, run.stdout.strip(), run.stderr.strip()


def check_canvas(driver, picture, step):
    width, height, expected = web_page.read_png_rgba(picture)
    assert (width, height) == (640, 350), picture
    got = web_page.canvas_rgba(driver)
    if got != expected:
        wrong = sum(1 for i in range(0, len(got), 4) if got[i:i + 4] != expected[i:i + 4])
        raise AssertionError("screen %s: %d pixels differ from %s" % (step, wrong, picture))


def focus_page(driver):
    driver.execute_script("document.getElementById('page').focus()")


def message(driver, what):
    return web_page.wait_for(driver, lambda s: s["message"] is not None, what=what)


# ---- the walk and the keys ---------------------------------------------------

def walk(driver, url, pictures):
    driver.get(url)
    assert driver.title == TITLE, "the page's title is %r" % driver.title
    web_page.wait_for_key_wait(driver)
    driver.find_element(By.ID, "show-keys").click()
    focus_page(driver)
    for step, (key, _) in enumerate(WALK):
        check_canvas(driver, pictures[step], step)
        if step in FROM_KEY_BAR:
            driver.find_element(
                By.CSS_SELECTOR, '#bar-keys button[data-code="%s"]' % FROM_KEY_BAR[step]
                + ('[data-mods="4"]' if key.startswith("Alt-") else ":not([data-mods])")).click()
        else:
            web_page.press(driver, key)
        web_page.wait_for_key_wait(driver)
    check_canvas(driver, pictures[len(WALK)], len(WALK))
    # The first key started the sound, and its hint went.
    assert driver.execute_script("return rpkPage.soundOn()"), "the sound never started"
    assert not driver.find_element(By.ID, "hint").is_displayed()
    web_page.press(driver, "y")
    s = message(driver, "the end")
    assert s["message"] == "The presentation has ended.", s
    assert s["ended"], s


def keys(driver, url, pictures):
    driver.get(url)
    web_page.wait_for_key_wait(driver)
    driver.execute_script(
        "window.keyLog = []; addEventListener('keydown', (e) => keyLog.push(e.defaultPrevented));")
    for name in BROWSER_KEYS + VIEWER_KEYS:
        focus_page(driver)
        web_page.press(driver, name)
        prevented = driver.execute_script("return keyLog.pop();")
        assert prevented == (name in VIEWER_KEYS), "%s: defaultPrevented %s" % (name, prevented)
        if name == BROWSER_KEYS[-1]:
            # None of the browser's keys reached the viewer: the title stands.
            check_canvas(driver, pictures[0], "title after the browser's keys")
    for step in ("enters", "leaves"):
        web_page.press(driver, "Alt-Enter")
        web_page.wait_for(driver, lambda s: driver.execute_script(
            "return (document.fullscreenElement && document.fullscreenElement.id) || null")
            == ("app" if step == "enters" else None), what="Alt-Enter to " + step + " full screen")


def tab_order(driver, url):
    driver.get(url)
    web_page.wait_for_key_wait(driver)
    driver.find_element(By.ID, "show-keys").click()
    expected = set(driver.execute_script(
        "return [...document.querySelectorAll('#app button')].filter((b) => b.offsetParent)"
        ".map((b) => b.id || b.textContent + (b.dataset.mods || ''));"))
    focus_page(driver)
    reached = set()
    for _ in range(len(expected) + 3):
        web_page.press(driver, "Tab")
        focused = driver.execute_script(
            "const b = document.activeElement; if (b.tagName !== 'BUTTON') return null;"
            " const style = getComputedStyle(b);"
            " return [b.id || b.textContent + (b.dataset.mods || ''), style.outlineStyle,"
            " parseFloat(style.outlineWidth)];")
        if focused:
            name, ring, width = focused
            assert ring != "none" and width >= 2, "%s shows no focus ring (%s %s)" % focused
            reached.add(name)
    assert expected <= reached, "Tab never reached %s" % sorted(expected - reached)
    # Enter and Space on a focused button press it and go nowhere else.
    draws = web_page.state(driver)["draws"]
    driver.execute_script("document.getElementById('show-keys').focus()")
    for name, shown in (("Enter", False), ("Space", True)):
        web_page.press(driver, name)
        assert driver.find_element(By.ID, "keys").is_displayed() == shown, name
    time.sleep(0.3)
    assert web_page.state(driver)["draws"] == draws, "a key for a button reached the presentation"


# ---- layout, phones, taps ------------------------------------------------------

def check_layout(driver, where):
    """The canvas is on screen, 4:3, as large as the room allows, and touches
    no visible control."""
    look = driver.execute_script(
        "const r = (e) => { const b = e.getBoundingClientRect();"
        " return [b.left, b.top, b.right, b.bottom]; };"
        " return {page: r(document.getElementById('page')), stage: r(document.getElementById('stage')),"
        " view: [innerWidth, innerHeight], controls: [...document.querySelectorAll('#app button,"
        " #hint, #gestures')].filter((b) => b.offsetParent).map((b) => [b.textContent, r(b)])};")
    left, top, right, bottom = look["page"]
    width, height = right - left, bottom - top
    assert left >= 0 and top >= 0 and right <= look["view"][0] and bottom <= look["view"][1], \
        "%s: the page %s leaves the screen %s" % (where, look["page"], look["view"])
    assert abs(width * 3 - height * 4) <= 4, "%s: the page is %.0f x %.0f" % (where, width, height)
    sl, st, sr, sb = look["stage"]
    assert width >= sr - sl - 2 or height >= sb - st - 2, \
        "%s: the page %.0f x %.0f is smaller than its room %s" % (where, width, height, look["stage"])
    for name, (l, t, r, b) in look["controls"]:
        overlap = min(r, right) - max(l, left) > 0 and min(b, bottom) - max(t, top) > 0
        assert not overlap, "%s: the page overlaps %r" % (where, name)
        assert l >= 0 and t >= 0 and r <= look["view"][0] + 0.5 and b <= look["view"][1] + 0.5, \
            "%s: %r is off the screen" % (where, name)


def desktop_layouts(driver, url):
    for width, height, with_keys in ((1366, 768, False), (800, 600, True)):
        driver.set_window_size(width, height)
        driver.get(url)
        web_page.wait_for_key_wait(driver)
        if with_keys:
            driver.find_element(By.ID, "show-keys").click()
        time.sleep(0.2)
        check_layout(driver, "%dx%d%s" % (width, height, " with keys" if with_keys else ""))
    driver.set_window_size(1366, 768)


def phone(driver, url, pictures):
    for width, height in ((390, 844), (844, 390)):
        where = "phone %dx%d" % (width, height)
        web_page.phone(driver, width, height)
        driver.get(url)
        web_page.wait_for_key_wait(driver)
        s = web_page.state(driver)
        assert "tap" in s["hint"], "%s: the hint says %r" % (where, s["hint"])
        assert driver.find_element(By.ID, "keys").is_displayed(), where + ": no key bar"
        driver.find_element(By.ID, "fullscreen").click()
        web_page.wait_for(driver, lambda s: driver.execute_script(
            "return !!document.fullscreenElement"), what=where + " full screen")
        time.sleep(0.3)
        check_layout(driver, where + " in full screen")
        # Every key of the key bar is on screen and the topmost thing at its place.
        hidden = driver.execute_script(
            "return [...document.querySelectorAll('#bar-keys button')].filter((b) => {"
            " const r = b.getBoundingClientRect();"
            " return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2) !== b; })"
            ".map((b) => b.textContent);")
        assert not hidden, "%s: keys not on screen: %s" % (where, hidden)
        page = web_page.rect(driver, "page")
        check_canvas(driver, pictures[0], where + " title")
        web_page.touch(driver, [(page["x"] + page["w"] / 2, page["y"] + page["h"] / 2)])
        web_page.wait_for_key_wait(driver)
        check_canvas(driver, pictures[1], where + " after a tap on the title")
        driver.find_element(By.CSS_SELECTOR, '#bar-keys button[data-code="Enter"]').click()
        web_page.wait_for_key_wait(driver)
        check_canvas(driver, pictures[2], where + " after Enter from the key bar")
        # A swipe to the left turns to the next card (which moves: it is
        # only seen to change), one to the right back to this one.
        y = page["y"] + page["h"] / 2
        draws = web_page.state(driver)["draws"]
        web_page.touch(driver, [(page["x"] + page["w"] * f, y) for f in (0.8, 0.6, 0.4, 0.2)])
        web_page.wait_for(driver, lambda s: s["draws"] > draws + 2, what=where + " the next card")
        time.sleep(1)  # a reader's look at it: the card is waiting by then
        web_page.touch(driver, [(page["x"] + page["w"] * f, y) for f in (0.2, 0.4, 0.6, 0.8)])
        web_page.wait_for_key_wait(driver)
        check_canvas(driver, pictures[2], where + " after a swipe back to the first card")
        # A tap on the card's right half turns on, one on its left half back.
        draws = web_page.state(driver)["draws"]
        web_page.touch(driver, [(page["x"] + page["w"] * 0.75, y)])
        web_page.wait_for(driver, lambda s: s["draws"] > draws + 2, what=where + " a tap on the right half")
        time.sleep(1)
        web_page.touch(driver, [(page["x"] + page["w"] * 0.25, y)])
        web_page.wait_for_key_wait(driver)
        check_canvas(driver, pictures[2], where + " after a tap on the card's left half")
        driver.find_element(By.CSS_SELECTOR, '#bar-keys button[data-code="Home"]').click()
        web_page.wait_for_key_wait(driver)
        check_canvas(driver, pictures[3], where + " the menu after Home from the key bar")
        # (The page may have moved since: the sound's hint is gone.)
        page = web_page.rect(driver, "page")
        x, y = SECOND_ITEM
        web_page.touch(driver, [(page["x"] + page["w"] * (x + 0.5) / 640, page["y"] + page["h"] * (y + 0.5) / 350)])
        web_page.wait_for_key_wait(driver)
        check_canvas(driver, pictures[4], where + " after a tap on the menu's second item")
        # Every key of the key bar, tapped, reaches the viewer and is taken
        # (last, since the keys lead anywhere: to help, to the exit question).
        driver.execute_script(
            "const key = Module._rpk_web_key; window.barKeys = [];"
            " Module._rpk_web_key = (...a) => { const taken = key(...a); barKeys.push(taken); return taken; };")
        names = []
        for button in driver.find_elements(By.CSS_SELECTOR, "#bar-keys button"):
            r = button.rect
            names.append(button.text)
            web_page.touch(driver, [(r["x"] + r["width"] / 2, r["y"] + r["height"] / 2)])
        taken = driver.execute_script("return barKeys")
        assert taken == [1] * len(names), "%s: the key bar's %s gave %s" % (where, names, taken)
        driver.execute_script("document.exitFullscreen()")
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})


# ---- the reader's own files --------------------------------------------------

def own_files(driver, url, exported, work, title_picture):
    upper = os.path.join(work, "upper")
    os.mkdir(upper)
    for name in LIBRARIES:
        shutil.copy(os.path.join(exported, name), os.path.join(upper, name.upper()))
    archive = os.path.join(work, "Harbour.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("Harbour/readme.txt", "not a library")
        for name in LIBRARIES:
            z.write(os.path.join(exported, name), "Harbour/" + name)
    picks = [[os.path.join(upper, name.upper()) for name in LIBRARIES], [archive]]
    for number, files in enumerate(picks):
        driver.get(url)
        s = message(driver, "the page without a presentation")
        assert s["message"].startswith("There is no presentation at") and s["open"], s
        recent = driver.find_elements(By.CSS_SELECTOR, "#recent li")
        assert len(recent) == number, "%d presentations listed before opening %d" % (len(recent), number)
        driver.find_element(By.ID, "files").send_keys("\n".join(files))
        web_page.wait_for_key_wait(driver)
        check_canvas(driver, title_picture, "own files %s" % files[0])
    assert driver.title == "Harbour", driver.title
    # Reopened from the list with one tap, then forgotten.
    driver.get(url)
    message(driver, "the page without a presentation")
    web_page.wait_for(driver, lambda s: len(driver.find_elements(By.CSS_SELECTOR, "#recent li")) == 2,
                      what="the list of presentations opened before")
    driver.find_element(By.CSS_SELECTOR, "#recent li .name").click()
    web_page.wait_for_key_wait(driver)
    check_canvas(driver, title_picture, "a presentation reopened from the list")
    driver.get(url)
    message(driver, "the page without a presentation")
    web_page.wait_for(driver, lambda s: len(driver.find_elements(By.CSS_SELECTOR, "#recent li")) == 2,
                      what="the list")
    driver.find_element(By.CSS_SELECTOR, "#recent li button:not(.name)").click()
    web_page.wait_for(driver, lambda s: len(driver.find_elements(By.CSS_SELECTOR, "#recent li")) == 1,
                      what="a presentation forgotten")
    # A choice without all three says which are missing.
    driver.find_element(By.ID, "files").send_keys(os.path.join(upper, "PRESENT.RPK"))
    web_page.wait_for(driver, lambda s: "pictures.rpk, binary.rpk" in driver.find_element(
        By.ID, "open-problem").text, what="the missing files named")


# ---- failures ----------------------------------------------------------------

def make_failing_sites(work, exported):
    """Copies of the export, each with one of the viewer's files missing or
    damaged; library folders below the export, each with a fault."""
    sites = {}
    for case, name, content in (("nowasm", "rpkview.wasm", None), ("nojs", "rpkview.js", None),
                                ("nosound", "rpkview-sound.js", None),
                                ("badwasm", "rpkview.wasm", b"\0asm\1\0\0\0\1\xff")):
        site = os.path.join(work, case)
        shutil.copytree(exported, site)
        os.remove(os.path.join(site, name))
        if content is not None:
            with open(os.path.join(site, name), "wb") as f:
                f.write(content)
        sites[case] = site
    cases = os.path.join(exported, "cases")
    for case, changes in (("empty", {n: None for n in LIBRARIES}), ("nopictures", {"pictures.rpk": None}),
                          ("short", {}), ("huge", {}), ("damaged", {"binary.rpk": 64}),
                          ("badpresent", {"present.rpk": 3000})):
        folder = os.path.join(cases, case)
        os.makedirs(folder)
        for name in LIBRARIES:
            if name in changes and changes[name] is None:
                continue
            with open(os.path.join(exported, name), "rb") as f:
                data = f.read()
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data[:changes[name]] if name in changes else data)
    return sites


def failures(driver, server_url, rpkview, exported):
    page = server_url + "/lighthouse/index.html"
    _, damaged_says, damaged_told = native_run(rpkview, os.path.join(exported, "cases/damaged"))
    _, _, badpresent_told = native_run(rpkview, os.path.join(exported, "cases/badpresent"))
    assert damaged_told and badpresent_told, "the native viewer told no reason"
    sentences = [
        (server_url + "/nowasm/index.html", "The viewer's file rpkview.wasm could not be loaded from "
         + server_url + "/nowasm/rpkview.wasm (404)."),
        (server_url + "/nojs/index.html", "The viewer's file rpkview.js could not be loaded from "
         + server_url + "/nojs/rpkview.js (404)."),
        (server_url + "/badwasm/index.html", "The viewer's file rpkview.wasm from " + server_url
         + "/badwasm/rpkview.wasm is damaged"),
        (page + "?dir=cases/empty", "There is no presentation at " + server_url
         + "/lighthouse/cases/empty/ (present.rpk, pictures.rpk and binary.rpk answer 404)."),
        (page + "?dir=cases/nopictures", "The presentation's picture library could not be loaded from "
         + server_url + "/lighthouse/cases/nopictures/pictures.rpk (404). Check that the three .rpk"
         " files are beside this page"),
        (page + "?dir=cases/short", "The presentation's picture library was cut short: "),
        (page + "?dir=cases/huge", "The presentation's picture library at " + server_url
         + "/lighthouse/cases/huge/pictures.rpk is 2.2 GB, more than this page can hold"),
        (page + "?dir=http://127.0.0.2:1/", "This page shows only presentations in its own folder"),
        (page + "?dir=//127.0.0.2:1/x", "This page shows only presentations in its own folder"),
        (page + "?dir=../nowasm", "This page shows only presentations in its own folder"),
        (page + "?dir=cases/../../nowasm", "This page shows only presentations in its own folder"),
        (page + "?dir=cases/damaged", damaged_says),
    ]
    for url, sentence in sentences:
        driver.get(url)
        s = message(driver, "the message of " + url)
        assert s["message"].startswith(sentence), "%s says %r, not %r" % (url, s["message"], sentence)
        assert not s["opened"], s
    assert damaged_told.replace("rpkview: ", "") in s["why"], (s["why"], damaged_told)
    # A present.rpk whose members cannot be read: the viewer starts, and the
    # page says why as soon as it is found.
    driver.get(page + "?dir=cases/badpresent")
    s = web_page.wait_for(driver, lambda s: s["notice"], what="the damage of present.rpk told")
    assert badpresent_told.replace("rpkview: ", "") in s["notice"], (s, badpresent_told)
    # The sound's worklet missing, or no audio worklets at all: it runs silent.
    for url, script, hint in (
            (server_url + "/nosound/index.html", None, "The sound could not be loaded from "
             + server_url + "/nosound/rpkview-sound.js: the presentation runs silent."),
            (page, "delete window.AudioWorkletNode;",
             "This browser has no audio worklets: the presentation runs silent.")):
        if script:
            added = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": script})
        driver.get(url)
        web_page.wait_for_key_wait(driver)
        focus_page(driver)
        web_page.press(driver, "Enter")
        web_page.wait_for(driver, lambda s: s["hint"].startswith(hint), what="the hint of " + url)
        web_page.wait_for_key_wait(driver)
        assert web_page.state(driver)["draws"] > 2, url + ": the presentation did not go on"
        if script:
            driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", added)
    added = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                   {"source": "delete window.WebAssembly;"})
    driver.get(page)
    s = message(driver, "the page without WebAssembly")
    assert s["message"].startswith("This browser cannot run the viewer: it has no WebAssembly."), s
    driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", added)


def member_ends(library):
    """The end of each member's stored bytes in a library, in file order."""
    with open(library, "rb") as f:
        data = f.read()
    count, directory = struct.unpack_from("<HI", data, 26)
    return sorted(struct.unpack_from("<I", data, directory + 42 * i + 28)[0]
                  + struct.unpack_from("<I", data, directory + 42 * i + 32)[0] for i in range(count))


def arriving(driver, root, exported, pictures):
    """The title shows while most of pictures.rpk is still on its way: every
    reply with its bytes past the two title pictures (and before its last
    4 KB, the directory) is held back until the title is checked."""
    library = os.path.join(exported, "pictures.rpk")
    size = os.path.getsize(library)
    released = threading.Event()
    held = web_page.Server(root, holds={"/lighthouse/pictures.rpk":
                                        (member_ends(library)[1], size - 4096, released)})
    try:
        driver.get(held.url + "/lighthouse/index.html")
        web_page.wait_for_key_wait(driver)
        check_canvas(driver, pictures[0], "the title, with pictures.rpk held back")
        whole = driver.execute_script(
            "return [...rpkPage.arriving.values()].map((f) => f.name + ' ' + f.has(0, f.size));")
        assert "pictures.rpk false" in whole, whole
        released.set()
        focus_page(driver)
        web_page.press(driver, "Enter")
        web_page.wait_for_key_wait(driver)
        check_canvas(driver, pictures[1], "the menu once pictures.rpk came")
    finally:
        released.set()
        held.close()


def offline(driver, server, url, title_picture):
    """Visited once with its service worker in charge, the page runs again
    with the server gone."""
    driver.get(url)
    web_page.wait_for(driver, lambda s: driver.execute_script(
        "return !!navigator.serviceWorker.controller"), what="the service worker")
    driver.get(url)
    web_page.wait_for_key_wait(driver)
    server.close()
    driver.get(url)
    web_page.wait_for_key_wait(driver)
    check_canvas(driver, title_picture, "the title with the server gone")
    focus_page(driver)
    web_page.press(driver, "Enter")
    web_page.wait_for_key_wait(driver)


def main():
    rpkview, rpk, site, source = sys.argv[1:5]
    started = time.monotonic()
    with tempfile.TemporaryDirectory() as work:
        exported = os.path.join(work, "lighthouse")
        subprocess.run([rpk, "export", "--web", source, "-o", exported, "--title=" + TITLE,
                        "--viewer=" + site], check=True, timeout=120,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for name in ["index.html", "rpkview.js", "rpkview.wasm", "rpkview-sound.js", "rpkview-sw.js",
                     "rpkview.webmanifest"] + LIBRARIES:
            assert os.path.isfile(os.path.join(exported, name)), "export made no " + name
        viewer_only = os.path.join(work, "viewer")
        subprocess.run([rpk, "export", "--web", "--viewer-only", "-o", viewer_only, "--viewer=" + site],
                       check=True, timeout=60)
        pictures = native_pictures(rpkview, exported, os.path.join(work, "native"), WALK)
        phone_pictures = native_pictures(rpkview, exported, os.path.join(work, "phone"), PHONE_WALK,
                                         last="Esc")
        make_failing_sites(work, exported)
        claims = {"/lighthouse/cases/short/pictures.rpk":
                  os.path.getsize(os.path.join(exported, "pictures.rpk")) + 5000,
                  "/lighthouse/cases/huge/pictures.rpk": 2_200_000_000}
        server = web_page.Server(work, claims)
        url = server.url + "/lighthouse/index.html"
        driver = web_page.browser()
        try:
            only = [part for part in os.environ.get("WEB_E2E_ONLY", "").split(",") if part]

            def run(part):
                return not only or part in only
            if run("walk"):
                walk(driver, url, pictures)
            if run("keys"):
                keys(driver, url, pictures)
            if run("tab_order"):
                tab_order(driver, url)
            if run("desktop_layouts"):
                desktop_layouts(driver, url)
            if run("phone"):
                phone(driver, url, phone_pictures)
            if run("own_files"):
                own_files(driver, server.url + "/viewer/index.html", exported, work, pictures[0])
            if run("arriving"):
                arriving(driver, work, exported, pictures)
            if run("failures"):
                failures(driver, server.url, rpkview, exported)
            if run("offline"):
                offline(driver, server, url, pictures[0])
        finally:
            driver.quit()
            server.close()
    print("web e2e: %d screens identical, keys, layouts, phone, own files, arriving libraries,"
          " failures, offline"
          " (%.1f s)" % (len(WALK) + len(PHONE_WALK) + 2, time.monotonic() - started))


if __name__ == "__main__":
    main()
