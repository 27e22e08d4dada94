// SPDX-License-Identifier: MIT
// One utterance of the speech synthesizer as sound: its samples at the
// speaker's sample rate, growing while the synthesizer works on them, and
// the moment it was stopped. The synthesizer's thread writes it; the sound
// device's thread and the WAV capture read it.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <span>
#include <vector>

namespace platform {

// Speech sits below the speaker's tunes (whose square wave peaks at 8000):
// the synthesizer's output, which peaks near full scale, is scaled by this.
inline constexpr double kSpeechGain = 0.7;

struct Utterance {
  double start_s = 0;  // on the run's timeline
  std::mutex mutex;    // guards samples, finished and cut_s
  std::vector<int16_t> samples;
  bool finished = false;  // the synthesizer is done with it (or gave up)
  // The run's time at which it was stopped; nothing after it sounds.
  double cut_s = std::numeric_limits<double>::infinity();
  std::atomic<bool> stopped{false};  // the sound device stops playing it at once
  bool captured = false;  // the WAV capture takes it (set before the synthesizer sees it)
};

// Adds samples [from, from + out.size()) of the utterance into out, as far
// as they exist and lie before its cut (index `cut` in samples); returns the
// number of samples that were there to add.
inline size_t mix_speech(std::span<const int16_t> samples, int64_t from, int64_t cut,
                         std::span<int16_t> out) {
  size_t added = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const int64_t at = from + static_cast<int64_t>(i);
    if (at < 0) continue;
    if (at >= cut || at >= static_cast<int64_t>(samples.size())) break;
    const int sum = out[i] + samples[static_cast<size_t>(at)];
    out[i] = static_cast<int16_t>(sum > 32767 ? 32767 : (sum < -32768 ? -32768 : sum));
    ++added;
  }
  return added;
}

}  // namespace platform
