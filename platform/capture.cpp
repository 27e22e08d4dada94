// Whether the captures a run asked for (--wav, --snap-dir) were written
// whole. The first failure of each is said on stderr (a full disk, a
// file-size limit, a file that takes no bytes), and the orderly end then
// exits with a status of its own instead of 0, so that a script that asked
// for the recording learns it is not there.
#include <atomic>
#include <cstdio>

#include "platform/internal.h"

namespace platform {
namespace {

constexpr int kCaptureFailedStatus = 3;

std::atomic<bool> failed[2] = {false, false};

}  // namespace

void capture_failed(CaptureKind kind, const std::string& what) {
  if (failed[static_cast<int>(kind)].exchange(true)) return;
  std::fprintf(stderr, "rpkview: %s\n", what.c_str());
  std::fflush(stderr);
}

bool any_capture_failed() {
  return failed[0].load() || failed[1].load();
}

void capture_reset() {
  failed[0] = false;
  failed[1] = false;
}

}  // namespace platform

int platform_exit_status() {
  platform::tone_finish();
  return platform::any_capture_failed() ? platform::kCaptureFailedStatus : 0;
}
