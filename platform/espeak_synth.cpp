// SPDX-License-Identifier: MIT
// The synthesizer behind speech: espeak-ng on a thread of its own, its
// output brought to the speaker's sample rate. The rest of the platform
// knows it by the three synthesizer_ functions of internal.h only. The
// library is opened when speech is first wanted, so that the viewer starts
// and runs without it.
#include <espeak-ng/espeak_ng.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "platform/internal.h"
#include "platform/library_functions.h"
#include "platform/square_wave.h"
#include "platform/system.h"

namespace platform {
namespace {

// Where espeak-ng's library is: Debian's soname, or on Windows the DLL in
// the folder espeak-ng's installer uses (its voices are then found through
// the installer's registry entry).
std::string espeak_library_path() {
#ifdef _WIN32
  const char* programs = std::getenv("ProgramFiles");
  return std::string(programs != nullptr ? programs : "C:\\Program Files") +
         "\\eSpeak NG\\libespeak-ng.dll";
#else
  return "libespeak-ng.so.1";
#endif
}

// The functions of libespeak-ng that speech uses.
struct Espeak {
  decltype(&espeak_ng_InitializePath) initialize_path = nullptr;
  decltype(&espeak_ng_Initialize) initialize = nullptr;
  decltype(&espeak_ng_InitializeOutput) initialize_output = nullptr;
  decltype(&espeak_ng_GetStatusCodeMessage) status_message = nullptr;
  decltype(&espeak_ng_ClearErrorContext) clear_error_context = nullptr;
  decltype(&espeak_ng_GetSampleRate) sample_rate = nullptr;
  decltype(&espeak_SetSynthCallback) set_synth_callback = nullptr;
  decltype(&espeak_ng_SetVoiceByName) set_voice = nullptr;
  decltype(&espeak_ng_Synthesize) synthesize = nullptr;

  // False when the library or one of its functions is not there.
  bool open() {
    void* library = open_shared_library(espeak_library_path());
    if (library == nullptr) return false;
    const auto find = [&](auto& function, const char* name) {
      return find_function(library, function, name);
    };
    return find(initialize_path, "espeak_ng_InitializePath") &&
           find(initialize, "espeak_ng_Initialize") &&
           find(initialize_output, "espeak_ng_InitializeOutput") &&
           find(status_message, "espeak_ng_GetStatusCodeMessage") &&
           find(clear_error_context, "espeak_ng_ClearErrorContext") &&
           find(sample_rate, "espeak_ng_GetSampleRate") &&
           find(set_synth_callback, "espeak_SetSynthCallback") &&
           find(set_voice, "espeak_ng_SetVoiceByName") && find(synthesize, "espeak_ng_Synthesize");
  }
};

// The output of espeak-ng (22050 Hz) brought to the speaker's sample rate by
// windowed-sinc interpolation (a straight line between samples would leave
// mirror images of the voice above 11 kHz, heard as a hiss on every s), and
// scaled below the tune's level.
class Resampler {
 public:
  static constexpr int kHalfTaps = 8;  // input samples on either side
  static constexpr int kPhases = 256;  // fractional positions in the table

  Resampler() {
    for (int phase = 0; phase < kPhases; ++phase) {
      const double fraction = static_cast<double>(phase) / kPhases;
      double sum = 0;
      for (int t = 0; t < 2 * kHalfTaps; ++t) {
        const double d = (t - kHalfTaps + 1) - fraction;
        const double sinc = d == 0 ? 1.0 : std::sin(M_PI * d) / (M_PI * d);
        const double window = 0.5 * (1 + std::cos(M_PI * d / kHalfTaps));
        taps_[static_cast<size_t>(phase)][static_cast<size_t>(t)] = sinc * window;
        sum += sinc * window;
      }
      for (double& tap : taps_[static_cast<size_t>(phase)])
        tap /= sum;
    }
  }
  void start(int input_rate_hz) {
    step_ = static_cast<double>(input_rate_hz) / SquareWave::kSampleRateHz;
    position_ = 0;
    input_.clear();
  }
  void add(std::span<const short> input, std::vector<int16_t>& out) {
    input_.insert(input_.end(), input.begin(), input.end());
    produce(out);
  }

 private:
  void produce(std::vector<int16_t>& out) {
    for (;;) {
      auto first = static_cast<int64_t>(std::floor(position_));
      auto phase = std::lround((position_ - static_cast<double>(first)) * kPhases);
      if (phase == kPhases) {
        ++first;
        phase = 0;
      }
      if (first + kHalfTaps >= static_cast<int64_t>(input_.size())) break;
      const auto& taps = taps_[static_cast<size_t>(phase)];
      double value = 0;
      for (int t = 0; t < 2 * kHalfTaps; ++t) {
        const int64_t at = first + t - kHalfTaps + 1;
        if (at >= 0) value += input_[static_cast<size_t>(at)] * taps[static_cast<size_t>(t)];
      }
      const double scaled = std::clamp(value * kSpeechGain, -32768.0, 32767.0);
      out.push_back(static_cast<int16_t>(std::lround(scaled)));
      position_ += step_;
    }
    // What no output sample reaches back to any more goes.
    const auto used = static_cast<int64_t>(std::floor(position_)) - kHalfTaps;
    if (used > 4096) {
      input_.erase(input_.begin(), input_.begin() + used);
      position_ -= static_cast<double>(used);
    }
  }

  std::array<std::array<double, 2 * kHalfTaps>, kPhases> taps_{};
  double step_ = 0.5;
  double position_ = 0;  // of the next output sample, in input samples
  std::vector<float> input_;
};

// espeak-ng behind one thread: started once per process, it takes the jobs
// in order and makes of each only what can still be heard: nothing of an
// utterance stopped before its turn came, unless the WAV capture holds its
// place on the timeline (on the virtual clock the run races ahead of the
// synthesizer, and the capture wants what was said until the stop).
class Synthesizer {
 public:
  // Starts the thread (once); does not wait for the voice data to load.
  void start();
  // Starts if needed and waits until it is known whether voices load; the
  // reason is set when they do not.
  bool available(std::string* reason);
  // The utterance's samples are made from its parts, one after the other.
  void submit(const std::shared_ptr<Utterance>& utterance, const std::vector<SpeechText>& parts);

 private:
  enum class State { kNotStarted, kStarting, kReady, kFailed };
  struct Job {
    std::shared_ptr<Utterance> utterance;
    std::vector<SpeechText> parts;  // said one after the other
  };

  void run();
  bool initialize();
  void synthesize(const Job& job);
  static int on_samples(short* samples, int count, espeak_EVENT* events);

  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::kNotStarted;
  std::string failure_;
  std::deque<Job> jobs_;
  // The synthesizer's thread only.
  int input_rate_hz_ = 22050;
  std::string voice_;
  Resampler resampler_;
  Utterance* current_ = nullptr;
  Espeak espeak_;
};

void finish_utterance(const std::shared_ptr<Utterance>& utterance) {
  {
    std::lock_guard guard(utterance->mutex);
    utterance->finished = true;
  }
  tone_speech_finished(utterance);
}

void Synthesizer::start() {
  std::lock_guard guard(mutex_);
  if (state_ != State::kNotStarted) return;
  state_ = State::kStarting;
  std::thread([this] { run(); }).detach();
}

bool Synthesizer::available(std::string* reason) {
  start();
  std::unique_lock guard(mutex_);
  changed_.wait(guard, [&] { return state_ == State::kReady || state_ == State::kFailed; });
  if (state_ == State::kFailed) *reason = failure_;
  return state_ == State::kReady;
}

void Synthesizer::submit(const std::shared_ptr<Utterance>& utterance,
                         const std::vector<SpeechText>& parts) {
  start();
  bool failed = false;
  {
    std::lock_guard guard(mutex_);
    failed = state_ == State::kFailed;
    if (!failed) jobs_.push_back(Job{utterance, parts});
  }
  changed_.notify_all();
  if (failed) finish_utterance(utterance);
}

// espeak-ng reads its voices from its data folder (ESPEAK_DATA_PATH, else
// where Debian puts it); without them there is no speech, and no message
// of its own on the terminal.
bool Synthesizer::initialize() {
  if (!espeak_.open()) {
    std::lock_guard guard(mutex_);
    failure_ = "espeak-ng is not installed (" + espeak_library_path() + ")";
    return false;
  }
  espeak_.initialize_path(nullptr);
  espeak_ng_ERROR_CONTEXT context = nullptr;
  espeak_ng_STATUS status = espeak_.initialize(&context);
  if (status == ENS_OK) status = espeak_.initialize_output(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
  if (status != ENS_OK) {
    char message[256] = {};
    espeak_.status_message(status, message, sizeof message);
    espeak_.clear_error_context(&context);
    std::lock_guard guard(mutex_);
    failure_ = std::string("espeak-ng cannot load its voices (") + message + ")";
    return false;
  }
  input_rate_hz_ = espeak_.sample_rate();
  espeak_.set_synth_callback(on_samples);
  return true;
}

void Synthesizer::run() {
  const bool ready = initialize();
  {
    std::lock_guard guard(mutex_);
    state_ = ready ? State::kReady : State::kFailed;
  }
  changed_.notify_all();
  for (;;) {
    std::optional<Job> job;
    {
      std::unique_lock guard(mutex_);
      changed_.wait(guard, [&] { return !jobs_.empty(); });
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    if (ready) synthesize(*job);
    finish_utterance(job->utterance);
  }
}

// Samples are made up to the utterance's cut: on the virtual clock the run
// may have gone far past the moment it was stopped before the synthesizer
// gets to it, and the WAV capture still wants what was heard until then.
bool complete(Utterance& utterance) {
  if (utterance.stopped.load() && !utterance.captured) return true;
  if (std::isinf(utterance.cut_s)) return false;
  const double length_s = static_cast<double>(utterance.samples.size()) / SquareWave::kSampleRateHz;
  return utterance.start_s + length_s >= utterance.cut_s;
}

void Synthesizer::synthesize(const Job& job) {
  {
    std::lock_guard guard(job.utterance->mutex);
    if (complete(*job.utterance)) return;
  }
  current_ = job.utterance.get();
  resampler_.start(input_rate_hz_);
  for (const SpeechText& part : job.parts) {
    if (part.language != voice_) {
      if (espeak_.set_voice(part.language.c_str()) != ENS_OK) break;
      voice_ = part.language;
    }
    espeak_.synthesize(part.text.c_str(), part.text.size() + 1, 0, POS_CHARACTER, 0,
                       espeakCHARS_UTF8, nullptr, this);
  }
  current_ = nullptr;
}

Synthesizer& synthesizer();

// Called by espeak-ng on the synthesizer's thread with each piece of sound;
// 1 makes it give up.
int Synthesizer::on_samples(short* samples, int count, espeak_EVENT* events) {
  (void)events;
  Synthesizer& self = synthesizer();
  Utterance* utterance = self.current_;
  if (utterance == nullptr) return 1;
  std::lock_guard guard(utterance->mutex);
  if (complete(*utterance)) return 1;
  if (samples == nullptr || count <= 0) return 0;
  self.resampler_.add(std::span<const short>(samples, static_cast<size_t>(count)),
                      utterance->samples);
  return 0;
}

// Lives for the whole process (its thread may still work while the process
// ends), so it is never destroyed.
Synthesizer& synthesizer() {
  alignas(Synthesizer) static unsigned char storage[sizeof(Synthesizer)];
  static Synthesizer* const made = new (storage) Synthesizer;
  return *made;
}

}  // namespace

void synthesizer_start() {
  synthesizer().start();
}

bool synthesizer_available(std::string* reason) {
  return synthesizer().available(reason);
}

void synthesizer_submit(const std::shared_ptr<Utterance>& utterance,
                        const std::vector<SpeechText>& parts) {
  synthesizer().submit(utterance, parts);
}

}  // namespace platform
