// SPDX-License-Identifier: MIT
// The run's capture sinks, and whether the captures a run asked for (--wav,
// --snap-dir, --video) were written whole. The first failure of each is said
// on stderr (a full disk, a file-size limit, a file that takes no bytes), and
// the orderly end then exits with a status of its own instead of 0, so that a
// script that asked for the recording learns it is not there.
#include "platform/capture.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/internal.h"
#include "platform/reader_state.h"

namespace platform {
namespace {

constexpr int kCaptureFailedStatus = 3;
constexpr int kCaptureKinds = 3;

std::atomic<bool> failed[kCaptureKinds] = {false, false, false};

struct Sinks {
  // Tone changes come from the tick handler's thread as well.
  std::mutex mutex;
  std::vector<std::unique_ptr<CaptureSink>> sinks;
  // Whether there are any, read without the lock on every virtual tick.
  std::atomic<bool> any{false};
};

Sinks& sinks() {
  static Sinks state;
  return state;
}

ShownFrame frame_on_view() {
  return video_is_open() ? current_frame() : ShownFrame{};
}

void finish_at_exit() {
  captures_finish();
}

}  // namespace

void capture_failed(CaptureKind kind, const std::string& what) {
  if (failed[static_cast<int>(kind)].exchange(true)) return;
  std::fprintf(stderr, "rpkview: %s\n", what.c_str());
  std::fflush(stderr);
}

bool any_capture_failed() {
  for (const std::atomic<bool>& kind : failed) {
    if (kind.load()) return true;
  }
  return false;
}

void capture_add(std::unique_ptr<CaptureSink> sink) {
  Sinks& s = sinks();
  // After the state exists, so that it runs while the state is still there.
  static const bool registered = (std::atexit(finish_at_exit), true);
  (void)registered;
  std::lock_guard guard(s.mutex);
  s.sinks.push_back(std::move(sink));
  s.any = true;
}

bool capturing() {
  return sinks().any.load();
}

void captures_tick_passing(uint64_t run_tick) {
  Sinks& s = sinks();
  if (!s.any.load()) return;
  std::lock_guard guard(s.mutex);
  const ShownFrame frame = frame_on_view();
  for (const std::unique_ptr<CaptureSink>& sink : s.sinks)
    sink->tick_passing(run_tick, frame);
}

void captures_tone_changed(double time_s, uint16_t divisor) {
  Sinks& s = sinks();
  if (!s.any.load()) return;
  std::lock_guard guard(s.mutex);
  for (const std::unique_ptr<CaptureSink>& sink : s.sinks)
    sink->tone_changed(time_s, divisor);
}

void captures_finish() {
  Sinks& s = sinks();
  std::lock_guard guard(s.mutex);
  if (s.sinks.empty()) return;
  const uint64_t end_tick = run_ticks();
  const double end_s = static_cast<double>(ticks_to_ns(end_tick)) / kNanosecondsPerSecond;
  const ShownFrame frame = frame_on_view();
  for (const std::unique_ptr<CaptureSink>& sink : s.sinks)
    sink->finish(end_tick, end_s, frame);
  s.sinks.clear();
  s.any = false;
}

void capture_reset() {
  captures_finish();
  for (std::atomic<bool>& kind : failed)
    kind = false;
}

}  // namespace platform

int platform_exit_status() {
  platform::remember_reader_state();
  platform::tone_finish();
  platform::captures_finish();
  return platform::any_capture_failed() ? platform::kCaptureFailedStatus : 0;
}
