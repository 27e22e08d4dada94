// SPDX-License-Identifier: MIT
// Speech in the WAV capture: an utterance's samples are added at its place
// on the timeline up to its cut, both into what was written before the
// synthesizer finished it and into what is written afterwards.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/support.h"

namespace {

using platform::Utterance;

constexpr double kRateHz = 44100;

std::vector<int16_t> wav_samples(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
  std::vector<int16_t> samples;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2)
    samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                           static_cast<uint8_t>(bytes[i + 1]) << 8));
  return samples;
}

std::shared_ptr<Utterance> utterance(double start_s, double cut_s) {
  auto u = std::make_shared<Utterance>();
  u->start_s = start_s;
  u->cut_s = cut_s;
  u->captured = true;
  return u;
}

void finish(const std::shared_ptr<Utterance>& u, size_t count, int16_t value) {
  {
    std::lock_guard guard(u->mutex);
    u->samples.assign(count, value);
    u->finished = true;
  }
  platform::tone_speech_finished(u);
}

// A tune of three changes over three seconds; with speech, one utterance
// that the synthesizer finishes only after the capture has passed it and one
// it finishes before, cut short.
std::vector<int16_t> capture(const std::string& path, bool with_speech) {
  EXPECT_EQ(platform_test::start({"--headless", "--wav=" + path}), -1);
  tick_install(nullptr);
  speaker_tone(440);
  const auto late = utterance(0.5, 10.0);
  if (with_speech) platform::tone_add_speech(late);
  tick_wait_until(2000);
  speaker_tone(880);
  const auto early = utterance(2.5, 2.6);
  if (with_speech) {
    platform::tone_add_speech(early);
    finish(early, 44100, 500);
    finish(late, 44100, 1000);  // what is written of it so far gets it now
  }
  tick_wait_until(3000);
  speaker_off();
  tick_wait_until(3500);
  platform::tone_finish();
  tick_remove();
  return wav_samples(path);
}

TEST(SpeechCapture, UtterancesAreAddedAtTheirPlaceUpToTheirCut) {
  const test::TempDir dir;
  const std::vector<int16_t> plain = capture(dir.file("plain.wav"), false);
  const std::vector<int16_t> spoken = capture(dir.file("spoken.wav"), true);
  ASSERT_EQ(plain.size(), spoken.size());
  ASSERT_GT(plain.size(), static_cast<size_t>(3 * kRateHz));
  const auto expected = [](size_t i) {
    const double t = static_cast<double>(i) / kRateHz;
    if (t >= 0.5 && t < 1.5) return 1000;
    if (t >= 2.5 && t < 2.6) return 500;
    return 0;
  };
  int wrong = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    // Samples right at the edges of the utterances are left out: their
    // places round to the nearest sample.
    const double t = static_cast<double>(i) / kRateHz;
    if (std::abs(t - 0.5) < 2 / kRateHz || std::abs(t - 1.5) < 2 / kRateHz ||
        std::abs(t - 2.5) < 2 / kRateHz || std::abs(t - 2.6) < 2 / kRateHz)
      continue;
    if (spoken[i] - plain[i] != expected(i) && ++wrong <= 5)
      ADD_FAILURE() << "sample " << i << ": " << spoken[i] - plain[i] << " added, not "
                    << expected(i);
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
