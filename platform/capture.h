// SPDX-License-Identifier: MIT
// The captures of a run (the sound file, the pictures, the video) as the
// rest of the platform sees them: sinks that are told what the run did, and
// one way to say that a capture could not be written whole. A sink may live
// in a module of its own (the video's, which alone needs FFmpeg and is
// opened only when --video asks for it), so everything it is told comes in
// its calls: it needs nothing else of the platform.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace platform {

class CaptureSink {
 public:
  virtual ~CaptureSink() = default;
  // The virtual clock is about to let run tick pass with this page on view
  // (its planes null while no graphics mode is on).
  virtual void tick_passing(uint64_t run_tick, const ShownFrame& frame) {
    (void)run_tick;
    (void)frame;
  }
  // The speaker changed at time_s on the run's timeline (divisor 0: off).
  virtual void tone_changed(double time_s, uint16_t divisor) {
    (void)time_s;
    (void)divisor;
  }
  // The run ends at end_tick, end_s seconds into it, with this page on view:
  // the capture is completed. Called once.
  virtual void finish(uint64_t end_tick, double end_s, const ShownFrame& frame) {
    (void)end_tick;
    (void)end_s;
    (void)frame;
  }
};

enum class CaptureKind { kSound = 0, kPictures = 1, kVideo = 2 };
// Notes that a capture could not be written whole; the first failure of each
// kind is said on stderr as "rpkview: what", and the run's orderly end exits
// with status 3.
void capture_failed(CaptureKind kind, const std::string& what);
bool any_capture_failed();

// What a sink made in a module may ask of the run.
struct CaptureHost {
  void (*failed)(CaptureKind kind, const std::string& what) = nullptr;
};

// The video module's one entry point: a sink that writes path, or null with
// *error set. The module and the viewer are built together; the revision
// tells a module of another build.
inline constexpr const char* kVideoSinkEntry = "rpk_make_video_sink";
inline constexpr const char* kVideoSinkRevisionEntry = "rpk_video_sink_revision";
inline constexpr int kCaptureSinkRevision = 1;
using MakeVideoSink = CaptureSink* (*)(const std::string& path, const CaptureHost& host,
                                       std::string* error);

// The sinks of the run: fed in the order they were added. A sink is added at
// start-up, before the run's clock moves.
void capture_add(std::unique_ptr<CaptureSink> sink);
bool capturing();
void captures_tick_passing(uint64_t run_tick);
void captures_tone_changed(double time_s, uint16_t divisor);
// Completes every sink (once; later calls do nothing).
void captures_finish();
// A new run: no sinks, no failures.
void capture_reset();

// --video=FILE: opens the video module and adds its sink; false with *error
// set (also in a build without video).
bool video_capture_open(const std::string& path, std::string* error);

}  // namespace platform
