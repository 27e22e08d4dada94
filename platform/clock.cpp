// SPDX-License-Identifier: MIT
// The periodic tick, on two clocks. The real clock follows CLOCK_MONOTONIC:
// tick_count() is worked out from the time since tick_install, and only
// while a tune plays does a thread wake on absolute deadlines to run the tick
// handler once per tick. The virtual clock has no thread: time passes only
// when the program waits, one tick at a time, so a test run is the same on
// every machine and takes no time at all.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/internal.h"
#include "platform/system.h"

namespace platform {
namespace {

// A tick lasts kTickDivisor / kTickClockHz seconds.
constexpr unsigned __int128 kTickNumerator =
    unsigned(kTickDivisor) * uint64_t(kNanosecondsPerSecond);

// Ticks run late by more than this (a suspended machine) are not caught up:
// a tune should go on, not rattle through a minute of notes.
constexpr uint64_t kMostTicksCaughtUp = 200;
// Kept off a whole tick when a restarted period begins in the past.
constexpr int64_t kMarginNs = 1000;

struct ClockState {
  ClockKind kind = ClockKind::kVirtual;
  int64_t start_ns = 0;  // monotonic time of platform_start
  bool installed = false;
  std::atomic<TickHandler> handler{nullptr};
  std::atomic<bool> handler_active{false};
  std::mutex lock;  // the tick lock

  // Virtual clock.
  uint64_t virtual_ticks = 0;  // run ticks so far
  uint64_t install_base = 0;   // run tick of tick_install

  // Real clock: monotonic time at which tick_count() was 0; moved later by
  // tick_restart_period.
  std::atomic<int64_t> origin_ns{0};
  // How far the program is behind the PC it stands in for: the lateness
  // with which its tick waits woke, not yet made up and while no key wait
  // has come since (see tick_restart_period).
  int64_t behind_ns = 0;

  // The ticker thread.
  std::thread ticker;
  std::mutex ticker_mutex;
  std::condition_variable ticker_wake;
  bool ticker_stop = false;

  // The browser's page: the next tick whose handler has not run yet.
  uint32_t next_due_tick = 0;
};

void stop_ticker();

ClockState& clock_state() {
  static ClockState state;
  // Registered after the state exists, so it runs before the state goes.
  static const bool stop_at_exit = (std::atexit(stop_ticker), true);
  (void)stop_at_exit;
  return state;
}

// The deadline of the tick the ticker thread is running the handler for;
// negative outside the handler.
thread_local int64_t handler_deadline_ns = -1;

void run_handler_locked(ClockState& s) {
  TickHandler handler = s.handler.load();
  if (handler == nullptr) return;
  std::lock_guard guard(s.lock);
  handler();
}

uint32_t real_tick_count(const ClockState& s) {
  const int64_t elapsed_ns = monotonic_ns() - s.origin_ns.load();
  return elapsed_ns <= 0 ? 0 : static_cast<uint32_t>(ns_to_ticks(elapsed_ns));
}

#ifndef __EMSCRIPTEN__
void ticker_main() {
  prefer_punctual_wakeups();
  ClockState& s = clock_state();
  for (;;) {
    {
      std::unique_lock guard(s.ticker_mutex);
      s.ticker_wake.wait(guard, [&] { return s.ticker_stop || s.handler_active.load(); });
      if (s.ticker_stop) return;
    }
    uint32_t next_tick = real_tick_count(s) + 1;
    while (s.handler_active.load()) {
      sleep_until_ns(tick_deadline_ns(next_tick));
      {
        std::lock_guard guard(s.ticker_mutex);
        if (s.ticker_stop) return;
      }
      const uint32_t now_tick = real_tick_count(s);
      if (static_cast<int32_t>(now_tick - next_tick) > static_cast<int32_t>(kMostTicksCaughtUp))
        next_tick = now_tick;
      // Catch up on every tick that has begun (one, unless the thread woke
      // late); a restarted period may also mean none has yet.
      while (static_cast<int32_t>(now_tick - next_tick) >= 0 && s.handler_active.load()) {
        handler_deadline_ns = tick_deadline_ns(next_tick);
        run_handler_locked(s);
        handler_deadline_ns = -1;
        ++next_tick;
      }
    }
  }
}
#endif

void start_ticker() {
  ClockState& s = clock_state();
#ifdef __EMSCRIPTEN__
  // The browser's page has one thread: its waits and polls run the ticks.
  s.next_due_tick = real_tick_count(s) + 1;
#else
  if (s.ticker.joinable()) return;
  {
    std::lock_guard guard(s.ticker_mutex);
    s.ticker_stop = false;
  }
  s.ticker = std::thread(ticker_main);
#endif
}

void stop_ticker() {
  ClockState& s = clock_state();
  if (!s.ticker.joinable()) return;
  {
    std::lock_guard guard(s.ticker_mutex);
    s.ticker_stop = true;
  }
  s.ticker_wake.notify_all();
  s.ticker.join();
}

}  // namespace

void run_due_ticks() {
  ClockState& s = clock_state();
  if (!s.installed || !s.handler_active.load()) return;
  const uint32_t now_tick = real_tick_count(s);
  if (static_cast<int32_t>(now_tick - s.next_due_tick) > static_cast<int32_t>(kMostTicksCaughtUp))
    s.next_due_tick = now_tick;
  while (static_cast<int32_t>(now_tick - s.next_due_tick) >= 0 && s.handler_active.load()) {
    handler_deadline_ns = tick_deadline_ns(s.next_due_tick);
    run_handler_locked(s);
    handler_deadline_ns = -1;
    ++s.next_due_tick;
  }
}

int64_t next_due_tick_ns() {
  ClockState& s = clock_state();
  if (!s.installed || !s.handler_active.load()) return kNoDeadline;
  return tick_deadline_ns(s.next_due_tick);
}

// Rounded up, so that ns_to_ticks(ticks_to_ns(n)) is n.
int64_t ticks_to_ns(uint64_t ticks) {
  const unsigned __int128 scaled = ticks * kTickNumerator;
  return static_cast<int64_t>((scaled + kTickClockHz - 1) / kTickClockHz);
}

uint64_t ns_to_ticks(int64_t ns) {
  if (ns <= 0) return 0;
  const unsigned __int128 scaled = static_cast<unsigned __int128>(ns) * kTickClockHz;
  return static_cast<uint64_t>(scaled / kTickNumerator);
}

bool virtual_clock() {
  return clock_state().kind == ClockKind::kVirtual;
}

uint64_t run_ticks() {
  ClockState& s = clock_state();
  if (s.kind == ClockKind::kVirtual) return s.virtual_ticks;
  return ns_to_ticks(monotonic_ns() - s.start_ns);
}

int64_t run_start_ns() {
  return clock_state().start_ns;
}

int64_t run_tick_deadline_ns(uint64_t tick) {
  return clock_state().start_ns + ticks_to_ns(tick);
}

int64_t tick_deadline_ns(uint32_t tick) {
  return clock_state().origin_ns.load() + ticks_to_ns(tick);
}

int64_t running_tick_deadline_ns() {
  return handler_deadline_ns;
}

void advance_virtual_tick() {
  ClockState& s = clock_state();
  captures_tick_passing(s.virtual_ticks);
  ++s.virtual_ticks;
  if (s.installed && s.handler_active.load()) run_handler_locked(s);
  key_script_update(s.virtual_ticks);
}

double tone_time_s() {
  ClockState& s = clock_state();
  int64_t since_start_ns = 0;
  if (s.kind == ClockKind::kVirtual)
    since_start_ns = ticks_to_ns(s.virtual_ticks);
  else if (handler_deadline_ns >= 0)
    since_start_ns = handler_deadline_ns - s.start_ns;
  else
    since_start_ns = monotonic_ns() - s.start_ns;
  return static_cast<double>(since_start_ns) / kNanosecondsPerSecond;
}

void clock_reset(ClockKind kind) {
  stop_ticker();
  ClockState& s = clock_state();
  s.kind = kind;
  s.start_ns = monotonic_ns();
  s.installed = false;
  s.handler = nullptr;
  s.handler_active = false;
  s.virtual_ticks = 0;
  s.install_base = 0;
  s.origin_ns = s.start_ns;
  s.behind_ns = 0;
}

void forget_wake_lateness() {
  clock_state().behind_ns = 0;
}

}  // namespace platform

using namespace platform;

void tick_install(TickHandler handler) {
  ClockState& s = clock_state();
  s.handler = handler;
  s.installed = true;
  s.install_base = s.virtual_ticks;
  s.origin_ns = monotonic_ns();
  if (s.kind == ClockKind::kReal) start_ticker();
}

void tick_remove() {
  ClockState& s = clock_state();
  s.handler_active = false;
  stop_ticker();
  s.handler = nullptr;
  s.installed = false;
}

void tick_set_handler_active(bool active) {
  ClockState& s = clock_state();
  if (!active) {
    s.handler_active = false;
    return;
  }
  {
    // Under the thread's mutex, so the ticker cannot miss the change between
    // its test and its sleep.
    std::lock_guard guard(s.ticker_mutex);
#ifdef __EMSCRIPTEN__
    if (!s.handler_active.load()) s.next_due_tick = real_tick_count(s) + 1;
#endif
    s.handler_active = true;
  }
  s.ticker_wake.notify_one();
}

uint32_t tick_count() {
  ClockState& s = clock_state();
  if (s.kind == ClockKind::kVirtual) return static_cast<uint32_t>(s.virtual_ticks - s.install_base);
  return real_tick_count(s);
}

void tick_restart_period() {
  ClockState& s = clock_state();
  if (s.kind == ClockKind::kVirtual) return;  // every moment is a tick's start
  // The count stays what it is and its tick begins now, or rather where the
  // program would be now had its tick waits woken at their deadlines: the
  // PC's timer ended a wait at once, so an animation's steps each took their
  // ticks and the program's own work, and the sleeps' lateness must not add
  // up step after step. Less than a tick is made up at a time, so the count
  // stays; a longer stall is made up over the next waits.
  const int64_t made_up = std::min(s.behind_ns, ticks_to_ns(1) - kMarginNs);
  s.behind_ns -= made_up;
  const int64_t now = monotonic_ns() - made_up;
  const uint32_t count = real_tick_count(s);
  s.origin_ns = now - ticks_to_ns(count);
}

void tick_wait_until(uint32_t target) {
  take_quit_request();
  if (virtual_clock()) {
    while (static_cast<int32_t>(target - tick_count()) > 0)
      advance_virtual_tick();
    return;
  }
  const int64_t deadline = tick_deadline_ns(target);
  while (static_cast<int32_t>(target - tick_count()) > 0) {
    wait_until_ns(deadline);
    take_quit_request();
  }
  const int64_t late = monotonic_ns() - deadline;
  ClockState& s = clock_state();
  if (late > 0) s.behind_ns = std::min(s.behind_ns + late, ticks_to_ns(kMostTicksCaughtUp));
  // A scripted key that came meanwhile waits in the buffer, as a person's.
  key_script_update(run_ticks());
}

void tick_lock() {
  clock_state().lock.lock();
}

void tick_unlock() {
  clock_state().lock.unlock();
}
