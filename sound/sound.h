// SPDX-License-Identifier: MIT
// Time and sound: the fast tick (1193182 / 1280 a second) on which every
// delay is counted, and the tune player that plays a tune on the speaker
// note by note in the background.
#pragma once

#include <cstdint>

struct LibraryFile;

// The tune player's state, shared with the tick; guarded by the tick lock.
struct TunePlayer {
  const uint8_t* frequencies = nullptr;  // note_count little-endian words, Hz
  const uint8_t* durations = nullptr;    // note_count little-endian words, ticks
  int16_t note_count = 0;
  int16_t note_index = 0;
  uint16_t ticks_left = 0;
  uint16_t playing = 0;
};

void install_timer();
void restore_timer();
void timer_tick();  // the tick's work; the platform runs it
uint32_t tick_counter();
void wait_ticks(uint16_t n);  // returns after n + 1 ticks

// The tables are little-endian 16-bit words and belong to the caller; they
// must stay valid until the tune is stopped or replaced.
void start_tune(const uint8_t* frequencies, const uint8_t* durations, int16_t note_count);
// The caller is about to free the tune whose frequency table starts at
// frequencies: when the player plays or holds it, it stops and forgets it.
void release_tune(const uint8_t* frequencies);
void stop_tune();
uint16_t tune_playing();
void rewind_tune();
void restart_tune();
void load_tune(LibraryFile& library, const char* name);
void free_tune();
TunePlayer tune_player_snapshot();  // a copy taken under the tick lock (tests)

void tone(uint16_t frequency_hz);
void beep(uint16_t frequency_hz, uint16_t ticks);
void set_sound_enabled(uint16_t flag);
uint16_t sound_enabled();
