// SPDX-License-Identifier: MIT
// The tone generator: each change of the speaker is stamped with the tick it
// happened at and goes to three places: the list that tests take, the sound
// device of the window's backend, and the WAV file of --wav. The WAV file is
// written as the run goes (its header kept up to date), so it is whole even
// when the run ends abruptly. When a write fails (a full disk, a file-size
// limit) the file keeps what it holds, its header says exactly that much, and
// the failure is reported once.
#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include "platform/win32/posix_compat.h"
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/internal.h"
#include "platform/square_wave.h"

namespace platform {
namespace {

// Tests take the list; a run that never does keeps the latest ones only.
constexpr size_t kMostKeptEvents = 1 << 16;
constexpr uint16_t kLowestFrequencyHz = 19;
constexpr uint32_t kGeneratorClockHz = 1193181;  // divisor = this / frequency

class WavFile {
 public:
  ~WavFile() { close(); }
  bool open(const std::string& path, std::string* error);
  void add(double time_s, uint16_t divisor);
  // Renders up to the given time and settles the last edge.
  void finish(double time_s);
  void close();
  bool is_open() const { return fd_ >= 0; }
  // Speech to mix in; its samples go in once the synthesizer is done.
  void add_speech(const std::shared_ptr<Utterance>& utterance);
  void speech_finished(const std::shared_ptr<Utterance>& utterance);
  // Whether every utterance given has been finished.
  bool speech_settled() const;

 private:
  struct Speech {
    std::shared_ptr<Utterance> utterance;
    bool ready = false;  // finished, and mixed into what was written before
  };
  void render_until(int64_t sample);
  void write_header();
  // Writes samples at their place in the file; false (the failure noted)
  // when not all arrived, with *written the bytes that did.
  bool write_samples(std::span<const int16_t> samples, int64_t first, size_t* written);
  void mix_speech_into(std::span<int16_t> block, int64_t first);
  int64_t written_samples() const { return data_bytes_ / 2; }
  // Writes all of bytes at offset; false (the failure noted) otherwise, with
  // *written the bytes that did arrive.
  bool write_at(const uint8_t* bytes, size_t count, off_t offset, size_t* written);
  void fail(int reason);
  // Cuts the file after the samples the header counts.
  void cut_after_data() {
    [[maybe_unused]] const int cut = ftruncate(fd_, 44 + off_t{data_bytes_});
  }

  int fd_ = -1;
  std::string path_;
  bool failed_ = false;
  SquareWave wave_;
  uint32_t data_bytes_ = 0;
  std::vector<Speech> speech_;
};

int64_t sample_at(double time_s) {
  return std::llround(time_s * SquareWave::kSampleRateHz);
}

// The utterance's samples from `first` on (relative to the start of the
// file) added into block, up to its cut.
void mix_utterance(Utterance& utterance, std::span<int16_t> block, int64_t first) {
  std::lock_guard guard(utterance.mutex);
  const int64_t start = sample_at(utterance.start_s);
  const int64_t cut = std::isinf(utterance.cut_s) ? INT64_MAX : sample_at(utterance.cut_s) - start;
  mix_speech(utterance.samples, first - start, cut, block);
}

bool WavFile::open(const std::string& path, std::string* error) {
  close();
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  failed_ = false;
  wave_ = SquareWave();
  data_bytes_ = 0;
  speech_.clear();
  write_header();
  return true;
}

void WavFile::fail(int reason) {
  if (failed_) return;
  failed_ = true;
  capture_failed(CaptureKind::kSound, path_ + ": cannot write the sound: " + std::strerror(reason));
}

bool WavFile::write_at(const uint8_t* bytes, size_t count, off_t offset, size_t* written) {
  size_t done = 0;
  while (done < count) {
    const ssize_t put = pwrite(fd_, bytes + done, count - done, offset + static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write that takes nothing without saying why is a full file too.
      fail(put < 0 ? errno : ENOSPC);
      if (written) *written = done;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  if (written) *written = done;
  return true;
}

void put_le(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void WavFile::write_header() {
  std::array<uint8_t, 44> h{};
  std::memcpy(&h[0], "RIFF", 4);
  put_le(&h[4], 36 + data_bytes_, 4);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  put_le(&h[16], 16, 4);
  put_le(&h[20], 1, 2);  // PCM
  put_le(&h[22], 1, 2);  // mono
  put_le(&h[24], SquareWave::kSampleRateHz, 4);
  put_le(&h[28], SquareWave::kSampleRateHz * 2, 4);
  put_le(&h[32], 2, 2);
  put_le(&h[34], 16, 2);
  std::memcpy(&h[36], "data", 4);
  put_le(&h[40], data_bytes_, 4);
  write_at(h.data(), h.size(), 0, nullptr);
}

bool WavFile::write_samples(std::span<const int16_t> samples, int64_t first, size_t* written) {
  std::array<uint8_t, 2 * 4096> bytes{};
  for (size_t i = 0; i < samples.size(); ++i)
    put_le(&bytes[2 * i], static_cast<uint16_t>(samples[i]), 2);
  return write_at(bytes.data(), 2 * samples.size(), static_cast<off_t>(44 + 2 * first), written);
}

void WavFile::mix_speech_into(std::span<int16_t> block, int64_t first) {
  for (const Speech& speech : speech_) {
    if (speech.ready) mix_utterance(*speech.utterance, block, first);
  }
}

void WavFile::render_until(int64_t sample) {
  std::array<int16_t, 4096> block{};
  while (wave_.rendered() < sample) {
    const int64_t first = wave_.rendered();
    const size_t count =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block.size()), sample - first));
    const std::span<int16_t> part(block.data(), count);
    wave_.render(part);
    if (failed_) continue;  // the sound after a failure is left out
    mix_speech_into(part, first);
    size_t written = 0;
    const bool whole = write_samples(part, first, &written);
    // Only whole samples count; a broken last one is cut off again.
    data_bytes_ += static_cast<uint32_t>(written & ~size_t{1});
    if (!whole) cut_after_data();
  }
  write_header();
  // Utterances that are finished and lie wholly in what is written are done.
  std::erase_if(speech_, [&](const Speech& speech) {
    if (!speech.ready) return false;
    const Utterance& u = *speech.utterance;
    std::lock_guard guard(speech.utterance->mutex);
    int64_t end = sample_at(u.start_s) + static_cast<int64_t>(u.samples.size());
    if (!std::isinf(u.cut_s)) end = std::min(end, sample_at(u.cut_s));
    return end <= written_samples();
  });
}

void WavFile::add_speech(const std::shared_ptr<Utterance>& utterance) {
  if (fd_ >= 0) speech_.push_back({utterance, false});
}

// What was written since the utterance began gets its samples now; what is
// written later gets them as it is rendered.
void WavFile::speech_finished(const std::shared_ptr<Utterance>& utterance) {
  for (Speech& speech : speech_) {
    if (speech.utterance != utterance || speech.ready) continue;
    speech.ready = true;
    const int64_t start = std::max<int64_t>(0, sample_at(utterance->start_s));
    std::array<int16_t, 4096> block{};
    std::array<uint8_t, 2 * 4096> bytes{};
    for (int64_t first = start; first < written_samples();) {
      const size_t count = static_cast<size_t>(
          std::min<int64_t>(static_cast<int64_t>(block.size()), written_samples() - first));
      const ssize_t got = pread(fd_, bytes.data(), 2 * count, 44 + 2 * first);
      if (got != static_cast<ssize_t>(2 * count)) break;
      for (size_t i = 0; i < count; ++i)
        block[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
      const std::span<int16_t> part(block.data(), count);
      mix_utterance(*utterance, part, first);
      if (!write_samples(part, first, nullptr)) break;
      first += static_cast<int64_t>(count);
    }
  }
}

bool WavFile::speech_settled() const {
  return std::all_of(speech_.begin(), speech_.end(), [](const Speech& s) { return s.ready; });
}

void WavFile::add(double time_s, uint16_t divisor) {
  if (fd_ < 0) return;
  const double at = time_s * SquareWave::kSampleRateHz;
  wave_.change(at, divisor);
  // Everything before the reach of this change is final.
  const int64_t final_until = static_cast<int64_t>(std::floor(at)) - SquareWave::kEdgeHalfWidth;
  if (final_until > wave_.rendered()) render_until(final_until);
}

void WavFile::finish(double time_s) {
  if (fd_ < 0) return;
  const double at = time_s * SquareWave::kSampleRateHz;
  render_until(static_cast<int64_t>(std::ceil(at)) + SquareWave::kEdgeHalfWidth + 1);
}

void WavFile::close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  speech_.clear();
}

struct ToneState {
  std::mutex mutex;  // requests come from the main flow and the tick handler
  uint16_t divisor = 0;
  std::vector<ToneEvent> events;
  WavFile wav;
  double last_time_s = 0;
};

ToneState& tone_state() {
  static ToneState state;
  return state;
}

void record(uint16_t divisor) {
  ToneState& s = tone_state();
  const uint32_t tick = tick_count();
  const double time_s = tone_time_s();
  std::lock_guard guard(s.mutex);
  if (divisor == s.divisor) return;
  s.divisor = divisor;
  if (s.events.size() >= kMostKeptEvents)
    s.events.erase(s.events.begin(), s.events.begin() + kMostKeptEvents / 2);
  s.events.push_back({tick, divisor});
  if (time_s > s.last_time_s) s.last_time_s = time_s;
  s.wav.add(s.last_time_s, divisor);
  captures_tone_changed(s.last_time_s, divisor);
  backend().tone_changed(s.last_time_s, divisor);
}

}  // namespace

void finish_at_exit() {
  platform::tone_finish();
}

void tone_open_wav(const std::string& path, std::string* error) {
  ToneState& s = tone_state();
  // After the state exists, so that it runs while the state is still there.
  static const bool finish_registered = (std::atexit(finish_at_exit), true);
  (void)finish_registered;
  std::lock_guard guard(s.mutex);
  s.wav.open(path, error);
}

// Speech still being synthesized goes into the file before it closes; the
// synthesizer takes milliseconds for a sentence, so this wait is short.
void wait_for_speech(ToneState& s) {
  constexpr int kMostWaitMs = 5000;
  for (int waited = 0; waited < kMostWaitMs; ++waited) {
    {
      std::lock_guard guard(s.mutex);
      if (s.wav.speech_settled()) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void tone_finish() {
  ToneState& s = tone_state();
  const double now_s = tone_time_s();
  wait_for_speech(s);
  std::lock_guard guard(s.mutex);
  if (!s.wav.is_open()) return;
  s.wav.finish(now_s > s.last_time_s ? now_s : s.last_time_s);
  s.wav.close();
}

void tone_reset() {
  tone_finish();
  ToneState& s = tone_state();
  std::lock_guard guard(s.mutex);
  s.divisor = 0;
  s.events.clear();
  s.last_time_s = 0;
}

bool tone_capturing() {
  ToneState& s = tone_state();
  std::lock_guard guard(s.mutex);
  return s.wav.is_open();
}

void tone_add_speech(const std::shared_ptr<Utterance>& utterance) {
  ToneState& s = tone_state();
  std::lock_guard guard(s.mutex);
  s.wav.add_speech(utterance);
}

void tone_speech_finished(const std::shared_ptr<Utterance>& utterance) {
  ToneState& s = tone_state();
  std::lock_guard guard(s.mutex);
  s.wav.speech_finished(utterance);
}

}  // namespace platform

using namespace platform;

void speaker_tone(uint16_t frequency_hz) {
  if (frequency_hz < kLowestFrequencyHz) return;  // the generator is left as it is
  record(static_cast<uint16_t>(kGeneratorClockHz / frequency_hz));
}

void speaker_off() {
  record(0);
}

std::vector<ToneEvent> platform_take_tone_events() {
  ToneState& s = tone_state();
  std::lock_guard guard(s.mutex);
  std::vector<ToneEvent> taken;
  taken.swap(s.events);
  return taken;
}
