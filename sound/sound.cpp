// SPDX-License-Identifier: MIT
// Time and sound: delays counted in the platform's fast ticks, the sound
// switch, and the background tune player that the tick steps note by note.
// The tune player's state is shared with the tick handler and guarded by the
// tick lock; the platform runs the handler with that lock held, and only
// while a tune plays, so an idle player costs nothing.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "library/library.h"
#include "platform/platform.h"
#include "sound/sound.h"

namespace {

TunePlayer player;
// Read by the tick handler through tone, written by the main flow.
std::atomic<uint16_t> sound_switch{1};
// The member that load_tune plays, kept until free_tune.
Member loaded_tune;

// The tables are bytes of a library member: read each word whole, without
// assuming an aligned address.
uint16_t table_word(const uint8_t* table, int16_t index) {
  uint8_t bytes[2] = {};
  std::memcpy(bytes, table + 2 * static_cast<size_t>(index), sizeof bytes);
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

bool player_has_tables() {
  return player.frequencies != nullptr && player.durations != nullptr && player.note_count > 0;
}

void forget_tables() {
  player.frequencies = nullptr;
  player.durations = nullptr;
  player.note_count = 0;
}

// The forms below expect the tick lock to be held: the tick handler runs
// with it, and the main flow's operations take it around them.

void stop_tune_locked() {
  player.playing = 0;
  tick_set_handler_active(false);
  speaker_off();
}

void rewind_tune_locked() {
  player.note_index = 0;
  player.ticks_left = 0;
}

// note_index is set before playing, so the first tick that sees the tune
// playing starts it from its first note.
void restart_tune_locked() {
  if (!player_has_tables()) return;
  player.note_index = player.note_count;
  player.playing = 1;
  tick_set_handler_active(true);
}

void next_note() {
  if (player.note_index >= player.note_count - 1)
    player.note_index = 0;
  else
    ++player.note_index;
  tone(table_word(player.frequencies, player.note_index));
  player.ticks_left = table_word(player.durations, player.note_index);
}

}  // namespace

void timer_tick() {
  if (player.playing == 0) return;
  if (player.ticks_left != 0) {
    --player.ticks_left;
    return;
  }
  const bool note_has_sounded = player.note_index < player.note_count;
  if (note_has_sounded && table_word(player.frequencies, player.note_index) == 0) {
    stop_tune_locked();  // a 0 frequency ends the tune once its time is up
    return;
  }
  next_note();
}

void install_timer() {
  tick_install(timer_tick);
  TickLock lock;
  stop_tune_locked();
  rewind_tune_locked();
}

void restore_timer() {
  {
    TickLock lock;
    stop_tune_locked();
    rewind_tune_locked();
  }
  tick_remove();
}

uint32_t tick_counter() {
  return tick_count();
}

void wait_ticks(uint16_t n) {
  tick_restart_period();
  tick_wait_until(tick_count() + n + 1);
}

// A tune of no notes also drops the tables of the tune before it, so that a
// later restart_tune cannot step through a table that may be gone.
void start_tune(const uint8_t* frequencies, const uint8_t* durations, int16_t note_count) {
  TickLock lock;
  stop_tune_locked();
  rewind_tune_locked();
  if (note_count <= 0 || frequencies == nullptr || durations == nullptr) {
    forget_tables();
    return;
  }
  player.frequencies = frequencies;
  player.durations = durations;
  player.note_count = note_count;
  restart_tune_locked();
}

void release_tune(const uint8_t* frequencies) {
  TickLock lock;
  if (frequencies == nullptr || player.frequencies != frequencies) return;
  stop_tune_locked();
  forget_tables();
}

void stop_tune() {
  TickLock lock;
  stop_tune_locked();
}

uint16_t tune_playing() {
  TickLock lock;
  return player.playing;
}

void rewind_tune() {
  TickLock lock;
  rewind_tune_locked();
}

void restart_tune() {
  TickLock lock;
  restart_tune_locked();
}

// A tune member holds n frequencies and then n durations, n = size / 4; the
// bytes past 4n are not read. A member that fails to load changes nothing.
void load_tune(LibraryFile& library, const char* name) {
  Member tune;
  LibraryEntry entry;
  if (load_member(library, name, tune, &entry) != kLibraryOk) return;
  const uint16_t size_low = static_cast<uint16_t>(entry_data_size(entry) & 0xFFFF);
  const size_t note_count = std::min<size_t>(size_low, tune.size()) / 4;
  // The player leaves the old member before it is released.
  stop_tune();
  loaded_tune = std::move(tune);
  start_tune(loaded_tune.data(), loaded_tune.data() + 2 * note_count,
             static_cast<int16_t>(note_count));
  restart_tune();
}

void free_tune() {
  TickLock lock;
  stop_tune_locked();
  if (player.frequencies == loaded_tune.data()) forget_tables();
  loaded_tune.reset();
}

TunePlayer tune_player_snapshot() {
  TickLock lock;
  return player;
}

void tone(uint16_t frequency_hz) {
  if (sound_enabled() != 0)
    speaker_tone(frequency_hz);
  else
    speaker_off();
}

void beep(uint16_t frequency_hz, uint16_t ticks) {
  if (sound_enabled() != 0) {
    speaker_tone(frequency_hz);
    wait_ticks(ticks);
  }
  speaker_off();
}

void set_sound_enabled(uint16_t flag) {
  sound_switch.store(flag, std::memory_order_relaxed);
  platform_note_sound(flag != 0);
}

uint16_t sound_enabled() {
  return sound_switch.load(std::memory_order_relaxed);
}
