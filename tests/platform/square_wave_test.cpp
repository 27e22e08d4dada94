// SPDX-License-Identifier: MIT
// The speaker's sound: a tone starts at the sample its tick maps to, its
// pitch in the WAV file is right, and the wave is band-limited (no aliases
// below the pitch, nothing at all for a pitch above hearing).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/internal.h"
#include "platform/square_wave.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/support.h"

namespace {

using platform::SquareWave;

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = SquareWave::kSampleRateHz;

struct Wav {
  uint32_t rate = 0;
  uint16_t channels = 0;
  uint16_t bits = 0;
  uint32_t data_bytes = 0;
  std::vector<int16_t> samples;
};

uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value |= uint32_t{b[at + i]} << (8 * i);
  return value;
}

Wav read_wav(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  Wav wav;
  if (bytes.size() < 44 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF") return wav;
  wav.channels = static_cast<uint16_t>(le(bytes, 22, 2));
  wav.rate = le(bytes, 24, 4);
  wav.bits = static_cast<uint16_t>(le(bytes, 34, 2));
  wav.data_bytes = le(bytes, 40, 4);
  for (size_t i = 44; i + 1 < bytes.size(); i += 2)
    wav.samples.push_back(static_cast<int16_t>(le(bytes, i, 2)));
  return wav;
}

// The first sample of tick t: t ticks of 1280 / 1193182 s, rounded up.
int64_t sample_of_tick(uint64_t t) {
  const uint64_t scaled = t * kTickDivisor * kRate;
  return static_cast<int64_t>((scaled + kTickClockHz - 1) / kTickClockHz);
}

// The pitch from the rising crossings of zero between two samples.
double measured_pitch(const std::vector<int16_t>& s, size_t from, size_t to) {
  double first = -1;
  double last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      const double at = static_cast<double>(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) / (last - first) * kRate;
}

// The amplitude of one frequency in a Hann-windowed stretch of samples.
double magnitude_at(const std::vector<int16_t>& s, double frequency_hz) {
  double re = 0;
  double im = 0;
  const size_t n = s.size();
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(n - 1));
    const double phase = 2 * kPi * frequency_hz * double(i) / kRate;
    re += w * s[i] * std::cos(phase);
    im -= w * s[i] * std::sin(phase);
  }
  return std::hypot(re, im);
}

void no_tick() {}

TEST(SquareWaveFile, AToneStartsAtTheSampleOfItsTickWithTheRightPitch) {
  test::TempDir dir;
  const std::string path = dir.file("sound.wav");
  ASSERT_EQ(platform_test::start({"--headless", "--wav=" + path}), -1);
  tick_install(no_tick);
  const uint32_t start_tick = 1000;
  const uint32_t stop_tick = start_tick + 1864;  // two seconds
  tick_wait_until(start_tick);
  speaker_tone(440);
  tick_wait_until(stop_tick);
  speaker_off();
  tick_wait_until(stop_tick + 100);
  tick_remove();
  platform::tone_finish();

  const Wav wav = read_wav(path);
  EXPECT_EQ(wav.rate, 44100u);
  EXPECT_EQ(wav.channels, 1);
  EXPECT_EQ(wav.bits, 16);
  EXPECT_EQ(wav.data_bytes, wav.samples.size() * 2);
  const int64_t start = sample_of_tick(start_tick);
  const int64_t stop = sample_of_tick(stop_tick);
  ASSERT_GT(static_cast<int64_t>(wav.samples.size()), stop + SquareWave::kEdgeHalfWidth);

  // Silence before the tone's edge reaches back; the edge crosses half
  // height at the first sample at or after its moment.
  for (int64_t i = 0; i < start - SquareWave::kEdgeHalfWidth; ++i)
    ASSERT_EQ(wav.samples[i], 0) << "sample " << i;
  int16_t peak = 0;
  for (int64_t i = start; i < stop; ++i)
    peak = std::max(peak, wav.samples[i]);
  int64_t first_high = -1;
  for (int64_t i = 0; i < stop; ++i) {
    if (wav.samples[i] >= peak / 2) {
      first_high = i;
      break;
    }
  }
  EXPECT_EQ(first_high, start);

  // 1193182 / 2711 = 440.13 Hz.
  const double pitch = measured_pitch(wav.samples, start + 100, stop - 100);
  EXPECT_NEAR(pitch, 440.0, 440.0 * 0.005);
  EXPECT_NEAR(pitch, 1193182.0 / 2711, 0.05);

  // Silence again after the tone stops.
  for (size_t i = stop + SquareWave::kEdgeHalfWidth + 1; i < wav.samples.size(); ++i)
    ASSERT_EQ(wav.samples[i], 0) << "sample " << i;
}

std::vector<int16_t> render(SquareWave& wave, size_t count) {
  std::vector<int16_t> out(count);
  wave.render(out);
  return out;
}

TEST(SquareWaveRenderer, HighPitchesLeaveNoAliasesBelowThem) {
  // 1193182 / 398 = 2997.9 Hz: its 9th, 11th and 13th harmonics lie above
  // half the sample rate and would fold back to 17119, 11123 and 5127 Hz,
  // at a ninth to a thirteenth of the fundamental.
  SquareWave wave;
  wave.change(10.5, 398);
  render(wave, 1000);
  const std::vector<int16_t> steady = render(wave, kRate);
  const double f0 = 1193182.0 / 398;
  const double fundamental = magnitude_at(steady, f0);
  ASSERT_GT(fundamental, 0);
  // The harmonics below the cutoff stay.
  EXPECT_NEAR(magnitude_at(steady, 3 * f0) / fundamental, 1.0 / 3, 0.01);
  EXPECT_NEAR(magnitude_at(steady, 5 * f0) / fundamental, 1.0 / 5, 0.01);
  for (const int harmonic : {9, 11, 13}) {
    const double alias = kRate - harmonic * f0;
    EXPECT_LT(magnitude_at(steady, alias) / fundamental, 1e-3)
        << "harmonic " << harmonic << " at " << alias << " Hz";
  }
}

TEST(SquareWaveRenderer, APitchAboveHearingIsSilence) {
  SquareWave wave;
  wave.change(5.0, 40);  // 29830 Hz
  render(wave, 100);
  for (int16_t s : render(wave, 4000))
    ASSERT_EQ(s, 0);
}

TEST(SquareWaveRenderer, ANewPitchTakesOverAtTheEndOfTheHalfWave) {
  SquareWave wave;
  const double half_440 = 2711.0 * kRate / (2.0 * kTickClockHz);  // 50.1 samples
  wave.change(0.0, 2711);
  wave.change(20.0, 1355);  // within the first half wave
  const std::vector<int16_t> out = render(wave, 400);
  // The first half wave keeps its length: the wave falls through zero half
  // way through the step at half_440, not earlier.
  for (int i = SquareWave::kEdgeHalfWidth; i < static_cast<int>(half_440) - 2; ++i)
    ASSERT_GT(out[i], 0) << "sample " << i;
  EXPECT_LT(out[static_cast<int>(half_440) + 2], 0);
  const double pitch = measured_pitch(out, static_cast<size_t>(half_440) + 1, out.size());
  EXPECT_NEAR(pitch, 1193182.0 / 1355, 5.0);
}

}  // namespace
