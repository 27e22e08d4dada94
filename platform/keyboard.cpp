// SPDX-License-Identifier: MIT
// The keyboard buffer like the PC's: 15 keys in order, each an ordinary
// key's character byte or 0 and a scan code, filled by the window's key
// events or by the key script. Also the two requests that come from outside
// the main flow (a break request, an orderly end), which are only flagged
// there and acted on by the main flow.
#include <atomic>
#include <csignal>
#include <cstdlib>

#include "platform/internal.h"
#include "platform/pointer.h"

namespace platform {
namespace {

constexpr int kBufferKeys = 15;
// Virtual clock: looks that find no key and take no time, in one tick.
constexpr int kFreeEmptyLooks = 8;

struct KeyboardState {
  uint16_t keys[kBufferKeys] = {};
  int first = 0;
  int count = 0;
  int pending_scan_code = -1;  // second byte of an extended key half read
  QuitHandler quit_handler = nullptr;
  BreakHandler break_handler = nullptr;
  int64_t arrival_ns = 0;
  // Virtual clock: the tick of the last look for a key that found none, and
  // how many such looks that tick has seen.
  uint64_t empty_poll_tick = UINT64_MAX;
  int empty_polls = 0;
};

KeyboardState& keyboard() {
  static KeyboardState state;
  return state;
}

// Set from signal handlers and other threads.
std::atomic<bool> break_requested{false};
std::atomic<bool> quit_requested{false};

uint16_t pop_key() {
  KeyboardState& k = keyboard();
  const uint16_t code = k.keys[k.first];
  k.first = (k.first + 1) % kBufferKeys;
  --k.count;
  return code;
}

// A headless run whose script has ended waits for nobody: the program
// waiting for a key is the end of the run.
bool script_end_reached() {
  return options().headless && key_script_ended();
}

[[noreturn]] void end_of_script() {
  snap_if_changed();
  quit_now();
}

// Blocks until the buffer holds a key (or the run ends).
void wait_for_key() {
  snap_if_changed();
  while (key_buffer_empty()) {
    take_quit_request();
    key_script_waiting_for_key(run_ticks());
    if (!key_buffer_empty()) break;
    if (script_end_reached()) end_of_script();
    const uint64_t due = key_script_next_due();
    if (virtual_clock()) {
      // Nothing else can bring a key: time jumps to the scripted one.
      if (due == UINT64_MAX) end_of_script();
      while (run_ticks() < due)
        advance_virtual_tick();
      key_script_update(run_ticks());
      continue;
    }
    const int64_t deadline = due == UINT64_MAX ? kNoDeadline : run_tick_deadline_ns(due);
    forget_wake_lateness();
    wait_until_ns(deadline);
    if (key_script_active()) key_script_update(run_ticks());
  }
}

// Virtual clock: looking for a key takes no time, as on the real clock, so
// a loop that waits between its looks (an animation's steps) keeps its pace,
// and the few looks the program makes between two waits (a drain, then an
// animation's first step) cost nothing either. Only a loop that does nothing
// but look would never see time pass: the look after kFreeEmptyLooks of them
// in one tick lets a tick pass, so the scripted keys still arrive.
void let_polling_loop_progress() {
  KeyboardState& k = keyboard();
  if (run_ticks() != k.empty_poll_tick) {
    k.empty_poll_tick = run_ticks();
    k.empty_polls = 0;
  }
  if (++k.empty_polls <= kFreeEmptyLooks) return;
  advance_virtual_tick();
  k.empty_poll_tick = run_ticks();
  k.empty_polls = 0;
}

}  // namespace

bool push_key(uint16_t code) {
  KeyboardState& k = keyboard();
  k.arrival_ns = monotonic_ns();
  if (k.count == kBufferKeys) return false;
  k.keys[(k.first + k.count) % kBufferKeys] = code;
  ++k.count;
  speech_key_pressed();
  return true;
}

int64_t last_key_arrival_ns() {
  return keyboard().arrival_ns;
}

bool key_buffer_empty() {
  const KeyboardState& k = keyboard();
  return k.count == 0 && k.pending_scan_code < 0;
}

void keyboard_reset() {
  KeyboardState& k = keyboard();
  k.first = 0;
  k.count = 0;
  k.pending_scan_code = -1;
  k.empty_poll_tick = UINT64_MAX;
  k.empty_polls = 0;
  k.quit_handler = nullptr;
  k.break_handler = nullptr;
  break_requested = false;
  quit_requested = false;
}

void request_break() {
  break_requested.store(true);
}

void request_quit() {
  quit_requested.store(true);
}

void take_quit_request() {
  if (quit_requested.exchange(false)) quit_now();
}

void quit_now() {
  QuitHandler handler = keyboard().quit_handler;
  if (handler != nullptr) handler();
  // The handler must not return; without one the run simply ends.
  tone_finish();
  std::exit(0);
}

}  // namespace platform

using namespace platform;

void platform_set_quit_handler(QuitHandler handler) {
  keyboard().quit_handler = handler;
}

void platform_install_break_handler(BreakHandler handler) {
  keyboard().break_handler = handler;
}

void platform_take_break_request() {
  if (!break_requested.exchange(false)) return;
  BreakHandler handler = keyboard().break_handler;
  if (handler != nullptr) handler();
}

int platform_key_waiting() {
  take_quit_request();
  if (!virtual_clock()) {
    backend().poll();
    if (key_script_active()) key_script_update(run_ticks());
  }
  if (!key_buffer_empty()) return 1;
  key_script_looked_in_vain(run_ticks());
  if (script_end_reached()) end_of_script();
  if (virtual_clock()) let_polling_loop_progress();
  return 0;
}

uint8_t platform_read_key_byte() {
  KeyboardState& k = keyboard();
  if (k.pending_scan_code >= 0) {
    const uint8_t scan_code = static_cast<uint8_t>(k.pending_scan_code);
    k.pending_scan_code = -1;
    return scan_code;
  }
  if (k.count == 0) wait_for_key();
  const uint16_t code = pop_key();
  pointer_forget();
  key_script_key_read(run_ticks());
  if (code < 0x100) return static_cast<uint8_t>(code);
  k.pending_scan_code = code & 0xFF;
  return 0;
}
