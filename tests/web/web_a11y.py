#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The web page for a reader who cannot see it, in headless Chromium: the
sample exported with `rpk export --web`, walked with real key events; after
each key the sentence of the screen on view must be in the page's
accessibility tree (Accessibility.getFullAXTree through the DevTools
protocol), in an element whose lang is the language on view (English, then
Spanish, Russian and Ukrainian after each Alt-L), the live region must have
changed, the Speech button must be the first control in the tab order, and
axe-core must find no violation on the title, a menu, a card and a dialog.
With speechSynthesis stubbed, the Speech button makes the page ask for each
sentence in its language, and a key cancels it.

usage: web_a11y.py RPK WEB_SITE DEMO_SOURCE AXE_JS
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_page  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

TITLE = "The Lighthouse"

# speechSynthesis as the test sees it: voices for English, Spanish and
# Russian only, and every speak and cancel recorded.
SPEECH_STUB = """
window.spoken = [];
const voices = ["en-GB", "es-ES", "ru-RU"].map((lang) => ({ lang: lang, name: lang, default: false }));
window.SpeechSynthesisUtterance = class {
  constructor(text) { this.text = text; this.lang = ""; this.voice = null; }
};
Object.defineProperty(window, "speechSynthesis", { value: {
  getVoices: () => voices,
  speak: (u) => window.spoken.push({ text: u.text, lang: u.lang, voice: u.voice ? u.voice.lang : null }),
  cancel: () => window.spoken.push({ cancel: true }),
  pending: false, speaking: false, paused: false,
}});
"""

# The walk: each key, the sentence the screen says (its start) and its lang.
WALK = [
    (None, "The Lighthouse: a short illustrated book", "en"),  # the title
    ("Enter", "The Lighthouse. Arrows choose, Enter opens, F1 helps. A walk through", "en"),
    ("Down", "Pictures of the coast", "en"),
    ("Alt-L", "El faro. Flechas eligen", "es"),
    ("Alt-L", "Маяк. Стрелки - выбор", "ru"),
    ("Alt-L", "Маяк. Стрілки - вибір", "uk"),
    ("Down", "Краєвиди узбережжя", "uk"),
    ("Up", "Прогулянка маяком", "uk"),
]


def live_text(driver):
    return driver.execute_script(
        "return ['said', 'said-urgent'].map((id) => document.getElementById(id).textContent)"
        ".join('|')")


def ax_sentence(driver, start):
    """The lang of the element whose accessible text begins with start, found
    in Chromium's accessibility tree; None when the tree has no such text."""
    nodes = driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
    for node in nodes:
        name = (node.get("name") or {}).get("value", "")
        if not name.startswith(start) or node.get("ignored") or "backendDOMNodeId" not in node:
            continue
        described = driver.execute_cdp_cmd(
            "DOM.describeNode", {"backendNodeId": node["backendDOMNodeId"], "depth": 0})["node"]
        # A text node's element is its parent; the lang is the nearest one.
        resolved = driver.execute_cdp_cmd(
            "DOM.resolveNode", {"backendNodeId": node["backendDOMNodeId"]})["object"]
        lang = driver.execute_cdp_cmd("Runtime.callFunctionOn", {
            "objectId": resolved["objectId"], "returnByValue": True,
            "functionDeclaration": "function () { const e = this.nodeType === 1 ? this :"
                                   " this.parentElement; const l = e.closest('[lang]');"
                                   " return l ? l.lang : ''; }"})["result"]["value"]
        if described["nodeName"] in ("#text", "P", "STATICTEXT") or lang:
            return lang
    return None


def wait_for_ax(driver, start, timeout_s=10.0):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        lang = ax_sentence(driver, start)
        if lang is not None:
            return lang
        time.sleep(0.1)
    raise AssertionError("the accessibility tree never held %r; live regions: %r"
                         % (start, live_text(driver)))


def axe_violations(driver, axe_js):
    driver.execute_script(axe_js)
    result = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document, { resultTypes: ['violations'] })"
        ".then((r) => done(r.violations.map((v) => v.id + ': ' + v.help + ' ' +"
        " v.nodes.map((n) => n.target.join(' ')).join(', '))))"
        ".catch((e) => done(['axe failed: ' + e]));")
    return result


def main():
    rpk, site, source, axe_path = sys.argv[1:5]
    with open(axe_path) as f:
        axe_js = f.read()
    started = time.monotonic()
    with tempfile.TemporaryDirectory() as work:
        exported = os.path.join(work, "lighthouse")
        subprocess.run([rpk, "export", "--web", source, "-o", exported, "--title=" + TITLE,
                        "--viewer=" + site], check=True, timeout=120,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        server = web_page.Server(work)
        driver = web_page.browser()
        driver.set_script_timeout(30)
        try:
            driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                   {"source": SPEECH_STUB})
            driver.get(server.url + "/lighthouse/index.html")
            web_page.wait_for_key_wait(driver)
            # The Speech button is the first control the Tab key reaches: no
            # element jumps the order with a positive tabindex, and it is the
            # first focusable one in the document.
            first = driver.execute_script(
                "if (document.querySelector('[tabindex]:not([tabindex=\"0\"]):not([tabindex^=\"-\"])'))"
                " return 'a positive tabindex';"
                "const all = document.querySelectorAll('button, a[href], input, select, textarea,"
                " [tabindex=\"0\"]');"
                "for (const e of all) if (e.offsetParent !== null && !e.disabled) return e.id;"
                "return null;")
            assert first == "speech", "the first control in the tab order is %r" % first

            seen = []
            checked = {}
            for key, sentence, lang in WALK:
                before = live_text(driver)
                if key:
                    web_page.press(driver, key)
                    web_page.wait_for_key_wait(driver)
                got = wait_for_ax(driver, sentence)
                assert got == lang, "%r is in an element of lang %r, not %r" % (sentence, got, lang)
                now = live_text(driver)
                assert key is None or now != before, "the live region stayed %r after %s" % (now, key)
                page_lang = driver.execute_script("return document.documentElement.lang")
                assert page_lang == lang, "<html lang> is %r on a screen in %r" % (page_lang, lang)
                label = driver.find_element(By.ID, "page").get_attribute("aria-label")
                assert label.startswith(TITLE + ":") and sentence.split(".")[-1].strip()[:8] in label, \
                    "the canvas's label is %r" % label
                seen.append(now)
                if key is None:
                    checked["title"] = axe_violations(driver, axe_js)
                elif key == "Enter":
                    checked["menu"] = axe_violations(driver, axe_js)
            # The text view shows the menu's every item as real text.
            driver.find_element(By.ID, "show-text").click()
            text = driver.find_element(By.ID, "text-view").text
            assert "Краєвиди узбережжя" in text and "Закрити книгу" in text, text
            # Back to the picture: Enter on the focused button would press it.
            driver.execute_script("document.getElementById('page').focus()")

            # A card in Ukrainian, then the exit question, a dialog, urgent.
            web_page.press(driver, "Enter")
            web_page.wait_for_key_wait(driver)
            wait_for_ax(driver, "A lighthouse stands where the land ends")
            checked["card"] = axe_violations(driver, axe_js)
            web_page.press(driver, "Alt-X")
            web_page.wait_for_key_wait(driver)
            urgent = driver.execute_script(
                "return document.getElementById('said-urgent').textContent")
            assert urgent.startswith("Exit to DOS?"), "the urgent region holds %r" % urgent
            checked["dialog"] = axe_violations(driver, axe_js)
            web_page.press(driver, "Esc")
            web_page.wait_for_key_wait(driver)
            for screen, violations in checked.items():
                assert violations == [], "axe-core on the %s: %s" % (screen, violations)

            # Speech through the browser's voices: the button switches it on
            # (said in Ukrainian, which has no voice here: said once on the
            # page), the card is read, a key cancels.
            driver.execute_script("window.spoken = []")
            driver.find_element(By.ID, "speech").click()
            spoken = web_page.wait_for(driver, lambda s: True) and driver.execute_script(
                "return window.spoken")
            said = [s for s in spoken if "text" in s]
            assert said and said[0]["lang"] == "uk" and said[0]["text"].startswith(
                "мовлення увімкнено"), spoken
            assert any(s["lang"] == "en" and s["text"].startswith("A lighthouse stands") and
                       s["voice"] == "en-GB" for s in said), spoken
            note = driver.find_element(By.ID, "speech-note").text
            assert "Ukrainian" in note, "no word of the missing voice: %r" % note
            driver.execute_script("window.spoken = []")
            web_page.press(driver, "F3")
            time.sleep(0.3)
            assert {"cancel": True} in driver.execute_script("return window.spoken"), \
                "a key did not stop the speech"
            assert driver.find_element(By.ID, "speech").get_attribute("aria-pressed") == "true"
        finally:
            driver.quit()
            server.close()
    print("web a11y: %d screens in the accessibility tree in their languages, axe-core clean "
          "on %d, speech asked and cancelled (%.1f s)"
          % (len(WALK) + 2, len(checked), time.monotonic() - started))


if __name__ == "__main__":
    main()
