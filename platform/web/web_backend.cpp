// SPDX-License-Identifier: MIT
// The browser's page: the shown page drawn on a <canvas>, keys from the
// page's key events (and its on-screen key bar) through the key map, and the
// band-limited square wave fed to an AudioWorklet. The page has one thread:
// a wait hands the browser its turn (the program's stack is put aside by
// ASYNCIFY and taken up again when the wait ends), and the ticks that became
// due meanwhile are run when it comes back, each stamped with its own
// deadline, so the tune's notes keep their places however late the page ran.
// The page's side of these calls is rpkview.html's `rpkPage`.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "display/pixels.h"
#include "platform/internal.h"
#include "platform/keymap.h"
#include "platform/pointer.h"
#include "platform/square_wave.h"

// clang-format off
EM_JS(void, rpk_page_open, (), { Module.rpkPage.open(); });
EM_JS(void, rpk_page_close, (), { Module.rpkPage.close(); });
EM_JS(void, rpk_page_draw, (const uint8_t* rgba), { Module.rpkPage.draw(HEAPU8, rgba); });
EM_JS(int, rpk_page_sound_on, (), { return Module.rpkPage.soundOn() ? 1 : 0; });
// Samples of the wave from sample number `first` on (44.1 kHz since the start
// of the run).
EM_JS(void, rpk_page_sound, (const int16_t* samples, int count, double first), {
  Module.rpkPage.sound(HEAP16.subarray(samples >> 1, (samples >> 1) + count), first);
});
EM_JS(void, rpk_page_sound_gap, (), { Module.rpkPage.soundGaps.push(performance.now()); });
// Ends after ms milliseconds, or earlier when the page wakes it (a key, the
// sound asking for more).
// waiting_for_key: the program waits for a key and nothing else.
EM_JS(void, rpk_page_sleep, (double ms, int waiting_for_key), {
  Asyncify.handleSleep(function(wake_up) { Module.rpkPage.sleep(ms, waiting_for_key, wake_up); });
});
// What the screen on view says, for the page's live region and text view:
// list 0 holds what is said now, list 1 the screen's whole text.
EM_JS(void, rpk_page_screen_part, (int list, const char* text, const char* lang), {
  Module.rpkPage.screenPart(list, UTF8ToString(text), UTF8ToString(lang));
});
EM_JS(void, rpk_page_screen_done, (int urgent, const char* view_language), {
  Module.rpkPage.screenDone(urgent !== 0, UTF8ToString(view_language));
});
// Speech in the browser's own voices.
EM_JS(void, rpk_page_say_part, (const char* text, const char* lang), {
  Module.rpkPage.sayPart(UTF8ToString(text), UTF8ToString(lang));
});
EM_JS(void, rpk_page_say_done, (), { Module.rpkPage.sayDone(); });
EM_JS(void, rpk_page_say_stop, (), { Module.rpkPage.sayStop(); });
// clang-format on

namespace platform {
namespace {

constexpr int kPageWidth = 640;
constexpr int kPageHeight = 350;
// The sound plays this far behind the tick timeline: the page renders the
// wave up to the present after running the ticks due, and this much is
// queued in the worklet to ride over a busy or throttled moment.
constexpr double kSoundLatencyS = 0.12;
// While something sounds the page comes back at least this often to run the
// ticks and top up the sound.
constexpr int64_t kSoundingWakeNs = 20'000'000;
// The ticks of a tune are run this many at a time at most.
constexpr int64_t kTickBatchNs = 5'000'000;
// Longest single sleep (the browser's timers take 31-bit milliseconds).
constexpr int64_t kLongestSleepNs = int64_t{3600} * kNanosecondsPerSecond;

// The palette as the canvas wants it: bytes R, G, B, A.
std::array<uint32_t, 16> canvas_palette() {
  std::array<uint32_t, 16> rgba{};
  for (size_t i = 0; i < rgba.size(); ++i) {
    const uint32_t argb = kPaletteArgb[i];
    rgba[i] = 0xFF000000u | (argb & 0xFF) << 16 | (argb & 0xFF00) | (argb >> 16 & 0xFF);
  }
  return rgba;
}

class WebBackend final : public Backend {
 public:
  explicit WebBackend(const BackendHost& host) : host_(host), palette_(canvas_palette()) {
    indices_.resize(kPageWidth * kPageHeight);
    rgba_.resize(kPageWidth * kPageHeight);
  }

  bool shows_pictures() const override { return true; }
  void open_video() override { rpk_page_open(); }
  void close_video() override { rpk_page_close(); }

  void present(const ShownFrame& frame) override {
    page_to_indices(frame.planes, indices_);
    for (size_t i = 0; i < indices_.size(); ++i)
      rgba_[i] = palette_[indices_[i] & 15];
    rpk_page_draw(reinterpret_cast<const uint8_t*>(rgba_.data()));
  }

  void wait(int64_t deadline_ns) override {
    catch_up();
    // The tune's ticks are run in small batches (their stamps keep them in
    // place); the program's own deadline is kept to the moment.
    const int64_t now = monotonic_ns();
    int64_t until = std::min(deadline_ns, std::max(next_due_tick_ns(), now + kTickBatchNs));
    if (sounding()) until = std::min(until, now + kSoundingWakeNs);
    sleep(until, deadline_ns == kNoDeadline);
    catch_up();
  }

  // A poll only catches up: every loop of the program that polls for a key
  // also waits, and only a wait gives the browser its turn (so that a poll
  // never has to put the program's stack aside).
  void poll() override { catch_up(); }

  void tone_changed(double time_s, uint16_t divisor) override {
    wave_.change(time_s * SquareWave::kSampleRateHz, divisor);
  }

  bool shows_screen_text() const override { return true; }
  void show_screen_text(const std::vector<SpeechText>& said, const std::vector<SpeechText>& lines,
                        bool urgent, const char* view_language) override {
    for (const SpeechText& part : said)
      rpk_page_screen_part(0, part.text.c_str(), part.language.c_str());
    for (const SpeechText& part : lines)
      rpk_page_screen_part(1, part.text.c_str(), part.language.c_str());
    rpk_page_screen_done(urgent ? 1 : 0, view_language);
  }

  bool speaks() const override { return true; }
  void say(const std::vector<SpeechText>& parts) override {
    for (const SpeechText& part : parts)
      rpk_page_say_part(part.text.c_str(), part.language.c_str());
    rpk_page_say_done();
  }
  void stop_saying() override { rpk_page_say_stop(); }

 private:
  double now_s() const {
    return static_cast<double>(monotonic_ns() - host_.run_start_ns) / kNanosecondsPerSecond;
  }

  bool sounding() const { return next_due_tick_ns() != kNoDeadline || !wave_.silent(); }

  void sleep(int64_t until_ns, bool waiting_for_key) {
    const int64_t left = std::clamp<int64_t>(until_ns - monotonic_ns(), 0, kLongestSleepNs);
    rpk_page_sleep(static_cast<double>(left) / 1e6, waiting_for_key ? 1 : 0);
  }

  void catch_up() {
    run_due_ticks();
    top_up_sound();
  }

  // Renders the wave up to the present (every change before it is known
  // once the ticks due have run) and hands it to the worklet.
  void top_up_sound() {
    const int64_t until = static_cast<int64_t>(std::floor(now_s() * SquareWave::kSampleRateHz)) -
                          SquareWave::kEdgeHalfWidth;
    if (!rpk_page_sound_on()) {
      // Not yet allowed to sound: the wave goes on unheard.
      wave_.skip_to(until);
      return;
    }
    // The worklet has run dry (the page was held up longer than the queue
    // lasts, or the sound just started): go on from a full queue.
    const int64_t queue_start =
        until - static_cast<int64_t>(kSoundLatencyS * SquareWave::kSampleRateHz);
    if (wave_.rendered() < queue_start) {
      // While it sounded, that was a gap a person heard.
      if (sound_started_ && !wave_.silent()) rpk_page_sound_gap();
      wave_.skip_to(queue_start);
    }
    sound_started_ = true;
    // Nothing to hear: nothing is sent, and the worklet's queue is filled
    // again from a latency back when the next tone comes.
    if (wave_.silent()) return;
    while (wave_.rendered() < until) {
      const size_t count = static_cast<size_t>(
          std::min<int64_t>(static_cast<int64_t>(block_.size()), until - wave_.rendered()));
      const double first = static_cast<double>(wave_.rendered());
      wave_.render(std::span(block_.data(), count));
      rpk_page_sound(block_.data(), static_cast<int>(count), first);
    }
  }

  BackendHost host_;
  std::array<uint32_t, 16> palette_;
  std::vector<uint8_t> indices_;
  std::vector<uint32_t> rgba_;
  SquareWave wave_;
  std::array<int16_t, 4096> block_{};
  bool sound_started_ = false;
};

}  // namespace

std::unique_ptr<Backend> make_web_backend(const Options& options, const BackendHost& host) {
  (void)options;
  return std::make_unique<WebBackend>(host);
}

}  // namespace platform

using namespace platform;

// What the page does with a key after the program had it.
enum class PageKeyResult : int { kNotOurs = 0, kTaken = 1, kFullScreen = 2 };

namespace {

// Where the page writes a key's KeyboardEvent.code for rpk_web_key: the page
// calls it in its key handler and must have the answer at once, while the
// program sleeps, so nothing is allocated for the call.
char key_name[32];

// Keys the program never reads keep the browser's meaning: Tab and Shift-Tab
// move between the page's controls, and a Ctrl key (reload, zoom, a new tab,
// the address bar) is the browser's, all but Ctrl-C and Ctrl-Break, the
// program's break.
bool browser_keeps(std::string_view code, const KeyResult& key, unsigned modifiers) {
  if (code == "Tab") return true;
  return (modifiers & kModCtrl) != 0 && key.action != KeyAction::kBreak;
}

}  // namespace

// The buffer for the code of the key the page passes next.
extern "C" EMSCRIPTEN_KEEPALIVE char* rpk_web_key_name() {
  return key_name;
}

// A key from the page's keyboard or its key bar: code is KeyboardEvent.code,
// modifiers the key map's bits, character the Unicode character the key typed
// (0 when it typed none). It only queues the key, so it answers at once even
// while the program sleeps.
extern "C" EMSCRIPTEN_KEEPALIVE int rpk_web_key(const char* code, int modifiers, int character) {
  const uint16_t usage = usb_usage_from_dom_code(code);
  KeyResult key = translate_key(usage, static_cast<unsigned>(modifiers));
  if (browser_keeps(code, key, static_cast<unsigned>(modifiers)))
    return static_cast<int>(PageKeyResult::kNotOurs);
  // A screen keyboard's keys name no position: their character is the key.
  if (usage == 0 && (modifiers & (kModCtrl | kModAlt)) == 0) key = {KeyAction::kText, 0};
  switch (key.action) {
    case KeyAction::kCode:
      push_key(key.code);
      return static_cast<int>(PageKeyResult::kTaken);
    case KeyAction::kText: {
      const int byte = character > 0 ? cp866_from_unicode(static_cast<char32_t>(character)) : -1;
      if (byte > 0) push_key(static_cast<uint16_t>(byte));
      return static_cast<int>(byte > 0 ? PageKeyResult::kTaken : PageKeyResult::kNotOurs);
    }
    case KeyAction::kBreak:
      request_break();
      return static_cast<int>(PageKeyResult::kTaken);
    case KeyAction::kFullScreen:
      return static_cast<int>(PageKeyResult::kFullScreen);
    case KeyAction::kScreenshot:  // F12 stays the browser's; the page has a button
    case KeyAction::kSpeech:      // F11 too, unless the page takes it (its Speech button)
    case KeyAction::kNone:
      break;
  }
  return static_cast<int>(PageKeyResult::kNotOurs);
}

// A tap, click, swipe or wheel turn on the picture: action is a
// PointerAction, (x, y) the place on the 640 x 350 page. Returns how many
// keys it became; like a key, it answers at once while the program sleeps.
extern "C" EMSCRIPTEN_KEEPALIVE int rpk_web_pointer(int action, int x, int y) {
  if (action < static_cast<int>(PointerAction::kPress) ||
      action > static_cast<int>(PointerAction::kPrevious))
    return 0;
  return pointer_event(static_cast<PointerAction>(action), x, y);
}

// The page's Speech button (and F11 where the browser leaves it to pages):
// speech on or off, announced, as F11 in the window.
extern "C" EMSCRIPTEN_KEEPALIVE void rpk_web_switch_speech() {
  speech_switch();
}

// The page has been closed or left: the same orderly end as a confirmed exit.
extern "C" EMSCRIPTEN_KEEPALIVE void rpk_web_quit() {
  request_quit();
}
