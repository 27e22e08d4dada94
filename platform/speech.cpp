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

// On the terminal's stderr, also after a window's run has silenced its own.
void say_unavailable(const std::string& reason) {
  platform_tell_user(("rpkview: speech is unavailable: " + reason + "\n").c_str());
}

}  // namespace

bool speech_reset(const Options& options, std::string* error) {
  SpeechState& s = speech();
  cut_current(s);
  if (s.log != nullptr) std::fclose(s.log);
  s.log = nullptr;
  s.on = options.speech;
  s.speaking = false;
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
  if (options.speech) synthesizer_start();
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
  std::string reason;
  if (!synthesizer_available(&reason)) {
    say_unavailable(reason);
  } else if (!platform_headless() && !backend().plays_sound()) {
    say_unavailable("there is no sound device");
  }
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
  SpeechState& s = speech();
  if (!s.on || text_utf8 == nullptr || language == nullptr) return;
  cut_current(s);
  record(s, text_utf8, language);
  s.speaking = true;
  if (!speech_heard()) return;
  auto utterance = std::make_shared<Utterance>();
  utterance->start_s = tone_time_s();
  s.current = utterance;
  utterance->captured = tone_capturing();
  if (utterance->captured) tone_add_speech(utterance);
  if (backend().plays_sound()) backend().speech_started(utterance);
  synthesizer_submit(utterance, text_utf8, language);
}

void speech_stop() {
  SpeechState& s = speech();
  if (!s.on || !s.speaking) return;
  cut_current(s);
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
