// SPDX-License-Identifier: MIT
// A build without FFmpeg's libraries has no --video: the option says so and
// the run does not start.
#include "platform/capture.h"

namespace platform {

bool video_capture_open(const std::string&, std::string* error) {
  *error = "--video: this build has no video capture (it was built without FFmpeg's libraries)";
  return false;
}

}  // namespace platform
