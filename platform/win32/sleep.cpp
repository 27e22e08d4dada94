// SPDX-License-Identifier: MIT
// Sleeping to an absolute deadline on the monotonic clock, and the tick
// thread's wish to wake on time, on Windows: a high-resolution waitable
// timer (Windows 10 1803 and later; an ordinary waitable timer with the
// system's timer period raised to 1 ms elsewhere), the last 50 us yielded
// away, and a priority above ordinary work.
#include <windows.h>
// After windows.h, whose types it uses.
#include <mmsystem.h>

#include "platform/internal.h"
#include "platform/system.h"

namespace platform {
namespace {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// One timer per thread, made on first use and closed with the thread.
class ThreadTimer {
 public:
  ThreadTimer() {
    handle_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                     TIMER_ALL_ACCESS);
    if (handle_ == nullptr) {
      timeBeginPeriod(1);
      raised_period_ = true;
      handle_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
  }
  ~ThreadTimer() {
    if (handle_ != nullptr) CloseHandle(handle_);
    if (raised_period_) timeEndPeriod(1);
  }
  ThreadTimer(const ThreadTimer&) = delete;
  ThreadTimer& operator=(const ThreadTimer&) = delete;

  // Sleeps about `ns` (relative); false when there is no timer.
  bool sleep_for(int64_t ns) {
    if (handle_ == nullptr) return false;
    LARGE_INTEGER due{};
    due.QuadPart = -(ns / 100);  // negative: relative, in 100 ns units
    if (!SetWaitableTimer(handle_, &due, 0, nullptr, nullptr, FALSE)) return false;
    return WaitForSingleObject(handle_, INFINITE) == WAIT_OBJECT_0;
  }

 private:
  HANDLE handle_ = nullptr;
  bool raised_period_ = false;
};

// The timer is woken for a little before the deadline and the rest of the
// way is yielded, so a timer that wakes a little late still meets it; the
// margin is kept small, since yielding keeps the processor busy.
constexpr int64_t kYieldNs = 50'000;

}  // namespace

void sleep_until_ns(int64_t deadline_ns) {
  thread_local ThreadTimer timer;
  for (;;) {
    const int64_t remaining = deadline_ns - monotonic_ns();
    if (remaining <= 0) return;
    if (remaining > kYieldNs && timer.sleep_for(remaining - kYieldNs)) continue;
    if (remaining > kYieldNs) {
      Sleep(1);  // no timer at all: the coarse sleep, then the yields
      continue;
    }
    SwitchToThread();
  }
}

void prefer_punctual_wakeups() {
  timeBeginPeriod(1);  // held for the life of the tick thread's process
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

}  // namespace platform
