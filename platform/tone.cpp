// The tone generator: each change of the speaker is stamped with the tick it
// happened at and goes to three places: the list that tests take, the sound
// device of the window's backend, and the WAV file of --wav. The WAV file is
// written as the run goes (its header kept up to date), so it is whole even
// when the run ends abruptly.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/headless/video_capture.h"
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

 private:
  void render_until(int64_t sample);
  void write_header();

  int fd_ = -1;
  SquareWave wave_;
  uint32_t data_bytes_ = 0;
};

bool WavFile::open(const std::string& path, std::string* error) {
  close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  wave_ = SquareWave();
  data_bytes_ = 0;
  write_header();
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
  [[maybe_unused]] ssize_t written = pwrite(fd_, h.data(), h.size(), 0);
}

void WavFile::render_until(int64_t sample) {
  std::array<int16_t, 4096> block{};
  while (wave_.rendered() < sample) {
    const size_t count = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(block.size()), sample - wave_.rendered()));
    wave_.render(std::span(block.data(), count));
    std::array<uint8_t, 2 * 4096> bytes{};
    for (size_t i = 0; i < count; ++i)
      put_le(&bytes[2 * i], static_cast<uint16_t>(block[i]), 2);
    [[maybe_unused]] ssize_t written = pwrite(fd_, bytes.data(), 2 * count, 44 + data_bytes_);
    data_bytes_ += static_cast<uint32_t>(2 * count);
  }
  write_header();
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
  if (video_capture_active()) video_capture_tone(s.last_time_s, divisor);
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

void tone_finish() {
  ToneState& s = tone_state();
  const double now_s = tone_time_s();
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
