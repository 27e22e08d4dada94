// SPDX-License-Identifier: MIT
// The tune notation's reader: one pass over the text, a note at a time.
#include "tools/compiler/tune_notation.h"

#include <cctype>
#include <cmath>

namespace {

// Turns tune text into a list of stored notes in one forward pass, each command dispatched on its
// first letter. Tempo, octave, default length and sounding share are kept between commands, so a
// setting affects only the notes written after it. Notes and rests are sized in ticks and appended
// to the reader's own list, which reaches the caller only when the whole text is accepted. The
// first failure stops the pass, while doubts merely collect. A reader serves one text, since a
// successful read moves its list out.
class TuneReader {
 public:
  explicit TuneReader(std::string_view text) : text_(text) {}

  bool read(std::vector<Note>& notes, TuneProblem* problem);
  std::vector<TuneProblem> doubts;

 private:
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  // Every character is consumed here so that line and column stay in step with the offset. At the
  // end of the text it returns '\0' yet still advances, so the offset can pass the size and must
  // be compared with <, not !=.
  char take() {
    const char c = peek();
    ++at_;
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    return c;
  }
  void skip_blanks();
  bool number(int& value);
  bool fail(const std::string& message, int line, int column);

  bool note(char letter, int line, int column);
  bool rest(int line, int column);
  bool exact_note(int line, int column);
  bool length_and_dots(int& length, int& dots, int line, int column);
  void emit(uint16_t frequency_hz, int64_t total_ticks);
  void append(uint16_t frequency_hz, int64_t ticks);

  std::string_view text_;
  size_t at_ = 0;
  int line_ = 1;
  int column_ = 1;
  int tempo_ = 120;
  int octave_ = 4;
  int length_ = 4;
  int sound_eighths_ = 7;  // of each note, how many eighths sound
  std::vector<Note> notes_;
  TuneProblem problem_;
};

void TuneReader::skip_blanks() {
  while (at_ < text_.size()) {
    const char c = peek();
    if (c == ';') {
      while (at_ < text_.size() && peek() != '\n')
        take();
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      take();
    } else {
      return;
    }
  }
}

// Digits must follow at once, as no blanks are skipped. Without any, it returns false and leaves
// value alone.
bool TuneReader::number(int& value) {
  if (!std::isdigit(static_cast<unsigned char>(peek()))) return false;
  value = 0;
  while (std::isdigit(static_cast<unsigned char>(peek()))) {
    // The cap keeps a long run of digits from overflowing int, and 100000 lies above every range
    // the callers accept, so such a number is still rejected.
    value = std::min(value * 10 + (take() - '0'), 100000);
  }
  return true;
}

// Returning false lets callers record the problem and give up in one statement.
bool TuneReader::fail(const std::string& message, int line, int column) {
  problem_ = {line, column, message};
  return false;
}

void TuneReader::append(uint16_t frequency_hz, int64_t ticks) {
  // A note sounds for its stored duration + 1 ticks.
  while (ticks > 0) {
    const int64_t part = std::min<int64_t>(ticks, 65536);
    // Neighbouring silences merge while the sum fits 16 bits. The stored value is already one less
    // than its ticks, so the new ticks are added whole: a gap stored as 57 plus a rest of 466
    // ticks becomes 523.
    if (!notes_.empty() && frequency_hz == kSilentFrequencyHz &&
        notes_.back().frequency_hz == kSilentFrequencyHz &&
        notes_.back().duration_ticks + part <= 65535) {
      notes_.back().duration_ticks = static_cast<uint16_t>(notes_.back().duration_ticks + part);
    } else {
      notes_.push_back({frequency_hz, static_cast<uint16_t>(part - 1)});
    }
    ticks -= part;
  }
}

// At the defaults, C is 466 ticks: 408 sound and 58 are silent, stored as 262:407 and 65535:57. In
// legato the gap is 0 and append writes nothing for it.
void TuneReader::emit(uint16_t frequency_hz, int64_t total_ticks) {
  const int64_t sounding = sounding_ticks(total_ticks, sound_eighths_);
  append(frequency_hz, sounding);
  append(kSilentFrequencyHz, total_ticks - sounding);
}

// Dots also lengthen the default length, so "C." after L8 is a dotted eighth. Problems are
// reported at the start of the note, which the caller passes in.
bool TuneReader::length_and_dots(int& length, int& dots, int line, int column) {
  length = length_;
  int value = 0;
  if (number(value)) {
    if (value < 1 || value > 64) return fail("a length is 1 to 64", line, column);
    length = value;
  }
  dots = 0;
  while (peek() == '.') {
    take();
    ++dots;
  }
  if (dots > 3) return fail("at most three dots", line, column);
  return true;
}

bool TuneReader::note(char letter, int line, int column) {
  static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  int semitone = kSemitone[letter - 'A'];
  int octave = octave_;
  // The b is only peeked at, so the main loop still reads it as the next note. A blank between the
  // two letters avoids the doubt.
  if (peek() == 'b' || peek() == 'B') {
    doubts.push_back({line_, column_,
                      std::string(1, letter) + " followed by b plays " + letter + " and then B; " +
                          letter + " flat is written " + letter + "- (and " + letter + " sharp " +
                          letter + "#)"});
  }
  if (peek() == '#' || peek() == '+') {
    take();
    ++semitone;
  } else if (peek() == '-') {
    take();
    --semitone;
  }
  // A sharp or flat may cross the octave: B# in octave 4 becomes C of octave 5, and C- becomes B
  // of octave 3. Only the local octave moves, so later notes are unaffected.
  if (semitone < 0) {
    semitone += 12;
    --octave;
  } else if (semitone > 11) {
    semitone -= 12;
    ++octave;
  }
  if (octave < 0 || octave > 7) return fail("the note lies outside octaves 0 to 7", line, column);
  // The rounded frequency is tested, so in octave 0 D (18 Hz) is refused and D# (19 Hz) is the
  // lowest note accepted.
  if (note_frequency_hz(octave, semitone) < 19) {
    return fail("the note is too low for the speaker (below 19 Hz)", line, column);
  }
  int length = 0;
  int dots = 0;
  if (!length_and_dots(length, dots, line, column)) return false;
  emit(note_frequency_hz(octave, semitone), note_ticks(tempo_, length, dots));
  return true;
}

bool TuneReader::rest(int line, int column) {
  int length = 0;
  int dots = 0;
  if (!length_and_dots(length, dots, line, column)) return false;
  // A rest skips emit because it has no sounding part, and it can join the gap left by the note
  // before it.
  append(kSilentFrequencyHz, note_ticks(tempo_, length, dots));
  return true;
}

// N<frequency>:<duration>: one stored note exactly as written, whatever the
// tempo and mode; it is never joined to the notes beside it.
bool TuneReader::exact_note(int line, int column) {
  int frequency = 0;
  int duration = 0;
  if (!number(frequency) || peek() != ':') {
    return fail("an exact note is N<frequency>:<duration>", line, column);
  }
  take();
  if (!number(duration)) return fail("an exact note is N<frequency>:<duration>", line, column);
  if (frequency > 65535 || duration > 65535) {
    return fail("an exact note's frequency and duration are 0 to 65535", line, column);
  }
  notes_.push_back({static_cast<uint16_t>(frequency), static_cast<uint16_t>(duration)});
  return true;
}

bool TuneReader::read(std::vector<Note>& notes, TuneProblem* problem) {
  bool loops = false;
  bool ok = true;
  for (skip_blanks(); ok && at_ < text_.size(); skip_blanks()) {
    // Taken before the command letter is consumed, so a problem points at its first character.
    const int line = line_;
    const int column = column_;
    // The cast matters: toupper is undefined for negative values, which bytes above 127 may be in
    // a signed char.
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(take())));
    int value = 0;
    if (loops) {
      ok = fail("nothing may follow the repeat mark *", line, column);
    } else if (c >= 'A' && c <= 'G') {
      ok = note(c, line, column);
    } else if (c == 'N') {
      ok = exact_note(line, column);
    } else if (c == 'P' || c == 'R') {
      ok = rest(line, column);
    } else if (c == 'T') {
      // The comma expression stores the tempo only once it is in range, then yields true; O and L
      // work the same way.
      ok = number(value) && value >= 32 && value <= 255
               ? (tempo_ = value, true)
               : fail("a tempo is T32 to T255", line, column);
    } else if (c == 'O') {
      ok = number(value) && value <= 7 ? (octave_ = value, true)
                                       : fail("an octave is O0 to O7", line, column);
    } else if (c == 'L') {
      ok = number(value) && value >= 1 && value <= 64 ? (length_ = value, true)
                                                      : fail("a length is L1 to L64", line, column);
    } else if (c == '<' || c == '>') {
      octave_ += c == '<' ? -1 : 1;
      // Checked at once, so stepping outside the range fails even if a later step would return.
      if (octave_ < 0 || octave_ > 7) ok = fail("the octave leaves 0 to 7", line, column);
    } else if (c == 'M') {
      const char mode = static_cast<char>(std::toupper(static_cast<unsigned char>(take())));
      if (mode == 'N') {
        sound_eighths_ = 7;
      } else if (mode == 'L') {
        sound_eighths_ = 8;
      } else if (mode == 'S') {
        sound_eighths_ = 6;
      } else {
        ok = fail("M is followed by N, L or S", line, column);
      }
    } else if (c == '*') {
      loops = true;
    } else {
      ok = fail(std::string("'") + c + "' is not tune notation" +
                    (c == 'H' ? " (the note H is written B)" : "") +
                    ": the notes are C D E F G A B, with # or + for sharp and - for flat; P or "
                    "R rests; T tempo, O < > octave, L length, MN ML MS, N exact notes, * to "
                    "repeat, ; comments",
                line, column);
    }
  }
  // Reached also by a text of settings alone or a lone "*".
  if (ok && notes_.empty()) ok = fail("the tune has no notes", line_, column_);
  if (!ok) {
    if (problem) *problem = problem_;
    return false;
  }
  if (!loops) notes_.push_back({0, 0});
  notes = std::move(notes_);
  return true;
}

}  // namespace

// Four quarters of 60 / tempo seconds make a whole note.
int64_t note_ticks(int tempo, int length, int dots) {
  // Each dot adds half of the previous addition: 0 to 3 dots give 1, 1.5, 1.75 and 1.875.
  const double dotted = 2.0 - std::ldexp(1.0, -dots);
  const double seconds = 4.0 * 60.0 / tempo / length * dotted;
  return std::max<int64_t>(1, std::llround(seconds * kTicksPerSecond));
}

int64_t sounding_ticks(int64_t total_ticks, int sound_eighths) {
  if (sound_eighths >= 8) return total_ticks;
  // At least one tick sounds, so a very short note is not turned wholly into silence.
  return std::max<int64_t>(1, std::llround(total_ticks * sound_eighths / 8.0));
}

uint16_t note_frequency_hz(int octave, int semitone) {
  // Semitones from A4, which is octave 4, semitone 9. C4 is -9, giving 261.6 Hz, rounded to 262.
  const int from_a4 = (octave - 4) * 12 + semitone - 9;
  return static_cast<uint16_t>(std::lround(440.0 * std::pow(2.0, from_a4 / 12.0)));
}

bool compile_tune(std::string_view text, std::vector<Note>& notes, TuneProblem* problem) {
  return TuneReader(text).read(notes, problem);
}

bool compile_tune(std::string_view text, std::vector<Note>& notes, TuneProblem* problem,
                  std::vector<TuneProblem>* doubts) {
  TuneReader reader(text);
  const bool ok = reader.read(notes, problem);
  // Handed over even when reading failed, so doubts found before the problem are still reported.
  if (doubts != nullptr) *doubts = std::move(reader.doubts);
  return ok;
}
