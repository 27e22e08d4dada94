// SPDX-License-Identifier: MIT
// The headless backend: no window and no sound device. On the real clock its
// waits sleep until their deadline (or a signal's wake-up); on the virtual
// clock nothing ever sleeps.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "platform/internal.h"

namespace platform {
namespace {

class HeadlessBackend final : public Backend {
 public:
  void wait(int64_t deadline_ns) override {
    std::unique_lock guard(mutex_);
    if (deadline_ns == kNoDeadline) {
      wake_.wait(guard, [&] { return woken_; });
    } else {
      // steady_clock is CLOCK_MONOTONIC, the clock of every deadline here.
      const std::chrono::steady_clock::time_point until{std::chrono::nanoseconds(deadline_ns)};
      wake_.wait_until(guard, until, [&] { return woken_; });
    }
    woken_ = false;
  }

  // No title to show it in: the notice goes to the run's messages.
  void show_standing_notice(const std::string& text) override {
    if (!text.empty()) std::fprintf(stderr, "%s\n", text.c_str());
  }

  void wake() override {
    {
      std::lock_guard guard(mutex_);
      woken_ = true;
    }
    wake_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
};

}  // namespace

std::unique_ptr<Backend> make_headless_backend() {
  return std::make_unique<HeadlessBackend>();
}

}  // namespace platform
