// --video=FILE: the capture of a headless run's pictures and sound as a video
// (see video_capture.cpp). Only the virtual clock is captured: the frames are
// stamped with its ticks.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Makes the file (by its extension WebM or MP4); false with *error set.
bool video_capture_open(const std::string& path, std::string* error);
bool video_capture_active();
// The virtual clock is about to let run tick run_tick pass: the page on view
// now is what stood on the screen during it.
void video_capture_tick(uint64_t run_tick);
// The speaker changed at time_s on the run's timeline.
void video_capture_tone(double time_s, uint16_t divisor);
// The run ends now: the last picture lasts until now, and the file is
// completed. Safe to call more than once.
void video_capture_finish();

}  // namespace platform
