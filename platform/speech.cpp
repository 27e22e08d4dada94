// SPDX-License-Identifier: MIT
// Speech: the requests of the system (say this in that language, stop) are
// recorded with their tick like the tone generator's, and, when there is
// something to hear them on (the sound device or the WAV capture), handed
// to the synthesizer, which works on a thread of its own, so that the main
// flow never waits for a voice. Whatever is being said stops when something
// new is said, when a key is pressed, or when speech is switched off;
// nothing queues up behind it.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/internal.h"
#include "platform/square_wave.h"

namespace platform {
namespace {

// Tests take the list; a run that never does keeps the latest ones only.
constexpr size_t kMostKeptRequests = 1 << 12;

struct SpeechState {
  std::mutex mutex;  // the requests, which tests take
  bool on = false;
  bool speaking = false;  // something was said and not stopped since
  SpeechSwitchHandler handler = nullptr;
  std::vector<SpeechRequest> requests;
  std::FILE* log = nullptr;
  std::shared_ptr<Utterance> current;
  bool checked = false;           // whether speech could start was looked at
  bool told_unavailable = false;  // on stderr, once a run
  bool start_hint = false;        // "press F11 to switch it off" still to be said
};

SpeechState& speech() {
  static SpeechState state;
  return state;
}

void record(SpeechState& s, const std::string& text, const std::string& language) {
  SpeechRequest request{tick_count(), text, language};
  if (s.log != nullptr) {
    std::fprintf(s.log, "%u\t%s\t%s\n", request.tick, language.c_str(), text.c_str());
    std::fflush(s.log);
  }
  std::lock_guard guard(s.mutex);
  if (s.requests.size() >= kMostKeptRequests)
    s.requests.erase(s.requests.begin(), s.requests.begin() + kMostKeptRequests / 2);
  s.requests.push_back(std::move(request));
}

void cut_current(SpeechState& s) {
  if (!s.current) return;
  const double now_s = tone_time_s();
  {
    std::lock_guard guard(s.current->mutex);
    if (now_s < s.current->cut_s) s.current->cut_s = now_s;
  }
  s.current->stopped = true;
  s.current.reset();
}

// Something to hear speech on: the sound device, or the WAV capture.
bool speech_heard() {
  return tone_capturing() || backend().plays_sound();
}

// The notice that speech could not start: heard as a short beep in the
// speaker's own sound (mixed like an utterance, so that a tune playing is
// left as it is), seen in the window's title for a few seconds, and said on
// the terminal's stderr once a run (also after a window's run has silenced
// its own).
constexpr uint16_t kBeepDivisor = 1193182 / 880;
constexpr double kBeepSeconds = 0.15;
constexpr int64_t kNoticeNs = 4 * kNanosecondsPerSecond;

void beep() {
  auto utterance = std::make_shared<Utterance>();
  utterance->start_s = tone_time_s();
  SquareWave wave;
  const auto samples = static_cast<int64_t>(kBeepSeconds * SquareWave::kSampleRateHz);
  wave.change(0, kBeepDivisor);
  wave.change(static_cast<double>(samples), 0);
  utterance->samples.resize(static_cast<size_t>(samples + 2 * SquareWave::kEdgeHalfWidth));
  wave.render(utterance->samples);
  utterance->finished = true;
  utterance->captured = tone_capturing();
  if (utterance->captured) {
    tone_add_speech(utterance);
    tone_speech_finished(utterance);
  }
  if (backend().plays_sound()) backend().speech_started(utterance);
}

void say_unavailable(SpeechState& s, const std::string& reason) {
  beep();
  backend().show_notice("rpkview: speech is unavailable: " + reason, kNoticeNs);
  if (s.told_unavailable) return;
  s.told_unavailable = true;
  platform_tell_user(("rpkview: speech is unavailable: " + reason + "\n").c_str());
}

// Whether speech can be heard now; when not, the reader is told so.
bool check_available(SpeechState& s) {
  s.checked = true;
  if (backend().speaks()) return true;
  std::string reason;
  if (!synthesizer_available(&reason)) {
    say_unavailable(s, reason);
    return false;
  }
  if (!platform_headless() && !backend().plays_sound()) {
    say_unavailable(s, "there is no sound device");
    return false;
  }
  return true;
}

}  // namespace

bool speech_reset(const Options& options, std::string* error) {
  SpeechState& s = speech();
  cut_current(s);
  if (s.log != nullptr) std::fclose(s.log);
  s.log = nullptr;
  s.on = options.speech || options.speech_from_screen_reader;
  s.speaking = false;
  s.checked = false;
  s.told_unavailable = false;
  s.start_hint = !options.speech && options.speech_from_screen_reader;
  {
    std::lock_guard guard(s.mutex);
    s.requests.clear();
  }
  if (!options.speech_log.empty()) {
    s.log = std::fopen(options.speech_log.c_str(), "we");
    if (s.log == nullptr) {
      *error = "cannot write " + options.speech_log + ": " + std::strerror(errno);
      return false;
    }
  }
  // The voices load in the background while the viewer starts.
  if (s.on) synthesizer_start();
  return true;
}

void speech_switch() {
  SpeechState& s = speech();
  if (s.on) {
    if (s.handler != nullptr) s.handler(false);
    s.on = false;
    return;
  }
  s.on = true;
  check_available(s);
  if (s.handler != nullptr) s.handler(true);
}

void speech_key_pressed() {
  speech_stop();
}

}  // namespace platform

using namespace platform;

bool speech_on() {
  return speech().on;
}

void speech_say(const char* text_utf8, const char* language) {
  if (text_utf8 == nullptr || language == nullptr) return;
  speech_say_parts({{text_utf8, language}});
}

void speech_say_parts(const std::vector<SpeechText>& parts) {
  SpeechState& s = speech();
  if (!s.on || parts.empty()) return;
  // Speech on from the start: whether it can be heard is known by the
  // time the first screen speaks.
  if (!s.checked) check_available(s);
  cut_current(s);
  for (const SpeechText& part : parts)
    record(s, part.text, part.language);
  s.speaking = true;
  if (backend().speaks()) {
    backend().say(parts);
    return;
  }
  if (!speech_heard()) return;
  auto utterance = std::make_shared<Utterance>();
  utterance->start_s = tone_time_s();
  s.current = utterance;
  utterance->captured = tone_capturing();
  if (utterance->captured) tone_add_speech(utterance);
  if (backend().plays_sound()) backend().speech_started(utterance);
  synthesizer_submit(utterance, parts);
}

bool platform_shows_screen_text() {
  return backend().shows_screen_text();
}

void platform_show_screen_text(const std::vector<SpeechText>& said,
                               const std::vector<SpeechText>& lines, bool urgent,
                               const char* view_language) {
  backend().show_screen_text(said, lines, urgent, view_language);
}

bool speech_take_start_hint() {
  SpeechState& s = speech();
  const bool hint = s.on && s.start_hint;
  s.start_hint = false;
  return hint;
}

void speech_stop() {
  SpeechState& s = speech();
  if (!s.on || !s.speaking) return;
  cut_current(s);
  backend().stop_saying();
  record(s, {}, {});
  s.speaking = false;
}

void speech_set_switch_handler(SpeechSwitchHandler handler) {
  speech().handler = handler;
}

std::vector<SpeechRequest> platform_take_speech_requests() {
  SpeechState& s = speech();
  std::lock_guard guard(s.mutex);
  std::vector<SpeechRequest> taken;
  taken.swap(s.requests);
  return taken;
}
