// SPDX-License-Identifier: MIT
// The PC speaker as sound: a square wave whose edges come from the tone
// generator's changes, rendered band-limited (each edge is a windowed-sinc
// step placed at its exact fractional sample) so that high pitches do not
// alias into whistles. One renderer feeds the sound device, another the
// WAV file.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace platform {

class SquareWave {
 public:
  static constexpr int kSampleRateHz = 44100;
  // An edge reaches this many samples to either side.
  static constexpr int kEdgeHalfWidth = 16;

  explicit SquareWave(double amplitude = 8000.0);

  // The tone generator changes at a sample position (fractional): divisor 0
  // is silence, otherwise the pitch is 1193182 / divisor. A new pitch while
  // one sounds takes over at the end of the current half wave, as the PC's
  // timer reloads its count. Positions must not go backwards; one earlier
  // than what was already rendered counts as happening at once.
  void change(double at_sample, uint16_t divisor);

  // The next out.size() samples. Every change before the end of them plus
  // kEdgeHalfWidth must have been given.
  void render(std::span<int16_t> out);
  // Index of the next sample render() gives.
  int64_t rendered() const { return rendered_; }
  // Goes on at a later sample without rendering those in between.
  void skip_to(int64_t sample);
  // Nothing sounds and nothing is left to settle.
  bool silent() const;

 private:
  struct Change {
    double at = 0;
    uint16_t divisor = 0;
  };
  static constexpr int kRingSamples = 4096;
  static constexpr int kBlockSamples = 1024;

  void generate_until(double limit);
  void apply(const Change& c);
  void edge(double at, double height);
  void flip(double at);
  double half_wave_samples(uint16_t divisor) const;

  double amplitude_ = 0;
  std::deque<Change> changes_;
  double generated_until_ = 0;  // every edge before this has been placed
  uint16_t divisor_ = 0;        // what the generator was last set to
  double level_ = 0;            // the unfiltered wave after the last edge
  double half_wave_ = 0;        // samples per half wave now sounding
  double next_half_wave_ = 0;   // takes over at the next edge
  double next_edge_ = 0;
  bool toggling_ = false;  // a wave with edges sounds
  double last_edge_ = -1e300;
  int64_t rendered_ = 0;
  double dc_ = 0;
  std::vector<double> ring_;      // filtered parts of edges, by sample
  std::vector<double> dc_steps_;  // settled heights, by the sample they begin at
};

}  // namespace platform
