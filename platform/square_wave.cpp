// SPDX-License-Identifier: MIT
// Band-limited square waves: each edge of the ideal wave is replaced by the
// integral of a Blackman-windowed sinc (a step with its frequencies above
// 19.8 kHz removed), read from a table at the edge's fractional position.
#include "platform/square_wave.h"

#include <array>
#include <cmath>

#include "platform/platform.h"

namespace platform {
namespace {

constexpr int kHalfWidth = SquareWave::kEdgeHalfWidth;
constexpr int kPhases = 64;
// The cutoff as a fraction of the sample rate: just under half of it.
constexpr double kCutoff = 0.45;
// A pitch whose half wave is shorter than this lies above the cutoff; a
// band-limited rendering of it is silence.
constexpr double kShortestHalfWave = 1.0 / (2 * kCutoff);

// kStep[j][p]: the filtered unit step at offset -kHalfWidth + j + p / kPhases
// from the edge.
using StepTable = std::array<std::array<double, kPhases + 1>, 2 * kHalfWidth>;

StepTable make_step_table() {
  constexpr int kSubsteps = 16;  // integration steps per phase step
  constexpr double kPi = 3.14159265358979323846;
  const int total = 2 * kHalfWidth * kPhases * kSubsteps;
  const double du = 1.0 / (kPhases * kSubsteps);
  std::vector<double> integral(total + 1, 0.0);
  for (int i = 0; i < total; ++i) {
    const double u = -kHalfWidth + (i + 0.5) * du;
    const double x = 2 * kCutoff * u;
    const double sinc = std::abs(x) < 1e-12 ? 1.0 : std::sin(kPi * x) / (kPi * x);
    const double w =
        0.42 + 0.5 * std::cos(kPi * u / kHalfWidth) + 0.08 * std::cos(2 * kPi * u / kHalfWidth);
    integral[i + 1] = integral[i] + 2 * kCutoff * sinc * w * du;
  }
  StepTable table{};
  for (int j = 0; j < 2 * kHalfWidth; ++j) {
    for (int p = 0; p <= kPhases; ++p)
      table[j][p] = integral[(j * kPhases + p) * kSubsteps] / integral[total];
  }
  return table;
}

const StepTable& step_table() {
  static const StepTable table = make_step_table();
  return table;
}

}  // namespace

SquareWave::SquareWave(double amplitude)
    : amplitude_(amplitude), ring_(kRingSamples, 0.0), dc_steps_(kRingSamples, 0.0) {
  step_table();
}

double SquareWave::half_wave_samples(uint16_t divisor) const {
  return static_cast<double>(divisor) * kSampleRateHz / (2.0 * kTickClockHz);
}

void SquareWave::change(double at_sample, uint16_t divisor) {
  if (!changes_.empty() && at_sample < changes_.back().at) at_sample = changes_.back().at;
  changes_.push_back({at_sample, divisor});
}

void SquareWave::edge(double at, double height) {
  if (height == 0) return;
  last_edge_ = at;
  const StepTable& table = step_table();
  const int64_t first = static_cast<int64_t>(std::ceil(at - kHalfWidth));
  const double phase = (static_cast<double>(first) - at + kHalfWidth) * kPhases;
  int p = static_cast<int>(phase);
  if (p >= kPhases) p = kPhases - 1;
  const double t = phase - p;
  for (int j = 0; j < 2 * kHalfWidth; ++j) {
    const int64_t sample = first + j;
    if (sample < rendered_) continue;  // before the output began
    const double step = table[j][p] + (table[j][p + 1] - table[j][p]) * t;
    ring_[sample & (kRingSamples - 1)] += height * step;
  }
  const int64_t settled = first + 2 * kHalfWidth;
  if (settled < rendered_)
    dc_ += height;
  else
    dc_steps_[settled & (kRingSamples - 1)] += height;
}

void SquareWave::flip(double at) {
  if (next_half_wave_ != half_wave_) {
    half_wave_ = next_half_wave_;
    if (half_wave_ < kShortestHalfWave) {
      edge(at, -level_);
      level_ = 0;
      toggling_ = false;
      return;
    }
  }
  edge(at, -2 * level_);
  level_ = -level_;
  next_edge_ = at + half_wave_;
}

void SquareWave::apply(const Change& c) {
  const uint16_t previous = divisor_;
  divisor_ = c.divisor;
  if (c.divisor == 0) {
    edge(c.at, -level_);
    level_ = 0;
    toggling_ = false;
    return;
  }
  const double half = half_wave_samples(c.divisor);
  if (toggling_) {
    next_half_wave_ = half;  // the running half wave finishes first
    return;
  }
  if (previous != 0 && c.divisor == previous) return;  // on but inaudible
  if (half < kShortestHalfWave) {
    edge(c.at, -level_);
    level_ = 0;
    return;
  }
  edge(c.at, amplitude_ - level_);
  level_ = amplitude_;
  half_wave_ = next_half_wave_ = half;
  next_edge_ = c.at + half;
  toggling_ = true;
}

void SquareWave::generate_until(double limit) {
  for (;;) {
    const bool have_change = !changes_.empty() && changes_.front().at < limit;
    const bool have_edge = toggling_ && next_edge_ < limit;
    if (!have_change && !have_edge) break;
    if (have_change && (!have_edge || changes_.front().at <= next_edge_)) {
      Change c = changes_.front();
      changes_.pop_front();
      if (c.at < generated_until_) c.at = generated_until_;
      apply(c);
    } else {
      flip(next_edge_);
    }
  }
  if (limit > generated_until_) generated_until_ = limit;
}

void SquareWave::render(std::span<int16_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    const size_t count = std::min<size_t>(kBlockSamples, out.size() - done);
    generate_until(static_cast<double>(rendered_ + static_cast<int64_t>(count)) + kHalfWidth);
    for (size_t i = 0; i < count; ++i) {
      const size_t slot = static_cast<size_t>(rendered_ & (kRingSamples - 1));
      dc_ += dc_steps_[slot];
      dc_steps_[slot] = 0;
      double value = dc_ + ring_[slot];
      ring_[slot] = 0;
      value = std::round(value);
      if (value > 32767) value = 32767;
      if (value < -32768) value = -32768;
      out[done + i] = static_cast<int16_t>(value);
      ++rendered_;
    }
    done += count;
  }
}

void SquareWave::skip_to(int64_t sample) {
  if (sample <= rendered_) return;
  // The skipped part settles at once: its edges end where they were headed.
  generate_until(static_cast<double>(sample));
  for (size_t slot = 0; slot < ring_.size(); ++slot) {
    dc_ += dc_steps_[slot];
    dc_steps_[slot] = 0;
    ring_[slot] = 0;
  }
  dc_ = level_;
  rendered_ = sample;
  // Edges of the wave that run on are placed from here.
  if (toggling_ && next_edge_ < static_cast<double>(sample))
    next_edge_ +=
        std::ceil((static_cast<double>(sample) - next_edge_) / (2 * half_wave_)) * 2 * half_wave_;
  if (generated_until_ < static_cast<double>(sample))
    generated_until_ = static_cast<double>(sample);
}

bool SquareWave::silent() const {
  return !toggling_ && level_ == 0 && changes_.empty() &&
         static_cast<double>(rendered_) > last_edge_ + kHalfWidth + 1;
}

}  // namespace platform
