// SPDX-License-Identifier: MIT
// Sleeping to an absolute deadline on the monotonic clock, and the tick
// thread's wish to wake on time, on POSIX systems.
#include <pthread.h>
#include <sched.h>
#include <time.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "platform/internal.h"
#include "platform/system.h"

namespace platform {

void sleep_until_ns(int64_t deadline_ns) {
  const timespec when{static_cast<time_t>(deadline_ns / kNanosecondsPerSecond),
                      static_cast<long>(deadline_ns % kNanosecondsPerSecond)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) != 0) {
  }
}

void prefer_punctual_wakeups() {
#if defined(__linux__)
  // The kernel may otherwise let a sleep run 50 us long to save wake-ups;
  // the tick's deadlines are worth waking for exactly.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
  // Where the system allows it, the thread goes before ordinary work (it
  // takes microseconds a tick); elsewhere it stays as it is.
  sched_param lowest_real_time{};
  lowest_real_time.sched_priority = sched_get_priority_min(SCHED_FIFO);
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &lowest_real_time);
}

}  // namespace platform
