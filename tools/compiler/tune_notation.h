// SPDX-License-Identifier: MIT
// Tunes written in a short text notation in the spirit of the well-known PLAY
// strings, compiled to the frequencies (Hz) and durations (fast ticks) that
// the tune player steps through.
//
//   T120      tempo: quarter notes per minute (32..255, default 120)
//   O4 < >    octave 0..7 (default 4, where A is 440 Hz), one down, one up
//   L8        default length: 1 whole, 2 half, 4 quarter ... 64 (default 4)
//   MN ML MS  normal (7/8 sounds), legato (all sounds), staccato (3/4 sounds)
//   C D# E-8. a note: letter, sharp (# or +) or flat (-), length, dots
//   P4 R4     a rest (length and dots as for notes)
//   N440:119  an exact note: frequency (Hz) and stored duration (the note
//             sounds duration + 1 ticks), kept as written
//   *         at the very end: the tune repeats instead of ending
//   ; ...     a comment to the end of the line
//
// The speaker has no true silence in a tune (a frequency below 19 Hz keeps
// the previous pitch), so rests and the gaps between detached notes are
// written as a tone far above hearing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/writer/members.h"

inline constexpr uint16_t kSilentFrequencyHz = 65535;
inline constexpr double kTicksPerSecond = 1193182.0 / 1280.0;

struct TuneProblem {
  int line = 0;    // 1-based
  int column = 0;  // 1-based
  std::string message;
};

// False with *problem set at the first thing that is not notation. The tune
// ends with a 0 frequency unless it ends with "*".
bool compile_tune(std::string_view text, std::vector<Note>& notes, TuneProblem* problem);
// The same, and what is notation but likely not what was meant (a note
// followed by b, as "Eb" for E flat, plays the note and then B) added to
// *doubts.
bool compile_tune(std::string_view text, std::vector<Note>& notes, TuneProblem* problem,
                  std::vector<TuneProblem>* doubts);

// A note of length 1/length, dotted dots times, at the tempo lasts this many
// ticks, of which this many sound in a mode of sound_eighths (8 legato, 7
// normal, 6 staccato); the rest is a silent gap.
int64_t note_ticks(int tempo, int length, int dots);
int64_t sounding_ticks(int64_t total_ticks, int sound_eighths);

// The frequency of a note: semitone 0 is C, octave 4 holds A = 440 Hz.
uint16_t note_frequency_hz(int octave, int semitone);
