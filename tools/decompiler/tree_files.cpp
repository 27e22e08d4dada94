// SPDX-License-Identifier: MIT
#include "tools/decompiler/tree_files.h"

#include <png.h>

#include <array>
#include <map>
#include <optional>

#include "tools/compiler/tune_notation.h"

// Writes decoded members as the files of a source tree: pictures through libpng, fonts behind a
// PSF2 header, tunes as notation text and strings as quoted TOML. Most of the work is in the
// tunes, where the stored notes carry no tempo or mode. tune_text therefore tries each tempo in
// each of three modes, lets read_musically write the tune under that guess, and keeps the
// best-scoring reading. That reading is compiled again and used only if it gives back the same
// notes; otherwise the exact notes are written.
bool indexed_png(const IndexedImage& image, std::vector<uint8_t>* png_bytes, std::string* error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() < static_cast<size_t>(image.width) * image.height) {
    if (error) *error = "the picture has no pixels";
    return false;
  }
  std::array<uint8_t, 16 * 3> colour_map{};
  for (size_t i = 0; i < 16; ++i) {
    // libpng takes this format's colour map as red, green, blue bytes, so 0x00AA5500 becomes AA,
    // 55, 00.
    colour_map[i * 3] = static_cast<uint8_t>(kPaletteArgb[i] >> 16);
    colour_map[i * 3 + 1] = static_cast<uint8_t>(kPaletteArgb[i] >> 8);
    colour_map[i * 3 + 2] = static_cast<uint8_t>(kPaletteArgb[i]);
  }
  std::vector<uint8_t> pixels(
      image.pixels.begin(),
      image.pixels.begin() + static_cast<std::ptrdiff_t>(image.width) * image.height);
  // Keeps each index inside the 16-entry colour map; 17, for example, becomes 1.
  for (uint8_t& pixel : pixels)
    pixel &= 15;
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB_COLORMAP;
  png.colormap_entries = 16;
  // Asked once for the size, then written into a buffer of that size.
  png_alloc_size_t size = 0;
  bool made = png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0,
                                        colour_map.data()) != 0;
  if (made) {
    png_bytes->resize(size);
    made = png_image_write_to_memory(&png, png_bytes->data(), &size, 0, pixels.data(), 0,
                                     colour_map.data()) != 0;
    // The second call sets size to the bytes really written, so the buffer is cut to that.
    png_bytes->resize(size);
  }
  if (!made) {
    if (error) *error = std::string("cannot make the PNG: ") + png.message;
    png_image_free(&png);
    return false;
  }
  return true;
}

// The header promises 256 glyphs of height bytes each, one byte per 8-pixel row, so glyphs must
// hold 256 * height bytes: 4096 for height 16. They are copied as they are.
std::vector<uint8_t> make_psf2(const std::vector<uint8_t>& glyphs, int height) {
  std::vector<uint8_t> out;
  // Least significant byte first, whatever the host's order: the magic goes out as 72 B5 4A 86.
  const auto dword = [&](uint32_t value) {
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  dword(0x864AB572);                     // magic
  dword(0);                              // version
  dword(32);                             // header size
  dword(0);                              // flags: no Unicode table
  dword(256);                            // glyphs
  dword(static_cast<uint32_t>(height));  // bytes per glyph
  dword(static_cast<uint32_t>(height));
  dword(8);
  out.insert(out.end(), glyphs.begin(), glyphs.end());
  return out;
}

namespace {

// Longer tunes are written in exact notes at once: the search for their
// tempo and mode would take long.
constexpr size_t kMaxMusicalNotes = 2000;

constexpr std::array<const char*, 12> kNoteNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                    "F#", "G",  "G#", "A",  "A#", "B"};

struct Pitch {
  int octave = 0;
  int semitone = 0;
};

struct Length {
  int length = 4;
  int dots = 0;
};

// The musical reading of a tune at one tempo and mode: which notes it can
// write as notes and rests, and the text.
struct Reading {
  int musical = 0;
  int oddity = 0;  // what a person would not write: dots, short and uneven lengths
  std::string text;
  bool better_than(const Reading& other) const {
    return musical > other.musical || (musical == other.musical && oddity < other.oddity);
  }
};

// Lower is more natural. A plain quarter scores 0, a sixteenth with one dot 2 (one for the dot,
// one for being short), a length of 3 scores 4 and a length of 24 scores 5.
int oddity_of(const Length& length) {
  const bool power_of_two = (length.length & (length.length - 1)) == 0;
  return length.dots + (power_of_two ? 0 : 4) + (length.length >= 16 ? 1 : 0);
}

const std::map<uint16_t, Pitch>& pitches() {
  static const std::map<uint16_t, Pitch> table = [] {
    std::map<uint16_t, Pitch> out;
    for (int octave = 0; octave <= 7; ++octave) {
      for (int semitone = 0; semitone < 12; ++semitone) {
        const uint16_t hz = note_frequency_hz(octave, semitone);
        // insert keeps the first pitch when two round to the same frequency, so the lower one
        // wins. Notes below 19 Hz find no pitch here and end up in the exact form.
        if (hz >= 19) out.insert({hz, {octave, semitone}});
      }
    }
    return out;
  }();
  return table;
}

// Lengths in the order a person would write them.
std::vector<Length> lengths() {
  std::vector<Length> out;
  for (int dots = 0; dots <= 3; ++dots) {
    for (int length : {4, 8, 2, 16, 1, 32, 64})
      out.push_back({length, dots});
  }
  for (int dots = 0; dots <= 3; ++dots) {
    for (int length = 1; length <= 64; ++length)
      out.push_back({length, dots});
  }
  return out;
}

std::string length_text(const Length& length) {
  return std::to_string(length.length) + std::string(static_cast<size_t>(length.dots), '.');
}

Reading read_musically(const std::vector<Note>& notes, size_t count, int tempo, int eighths) {
  // What each written length gives: total ticks, and the sounding and gap
  // parts in this mode.
  struct Made {
    int64_t sounding;
    int64_t gap;
    int64_t total;
  };
  std::vector<std::pair<Length, Made>> made;
  for (const Length& length : lengths()) {
    const int64_t total = note_ticks(tempo, length.length, length.dots);
    const int64_t sounding = sounding_ticks(total, eighths);
    // A stored duration is one less than its ticks and has 16 bits, so 65536 ticks, stored as
    // 65535, is the longest that can match.
    if (total <= 65536) made.push_back({length, {sounding, total - sounding, total}});
  }
  // The lengths by the stored duration of their sounding part, and of a rest.
  std::map<int64_t, std::vector<size_t>> by_sounding;
  std::map<int64_t, std::vector<size_t>> by_total;
  for (size_t k = 0; k < made.size(); ++k) {
    // Keys are durations as stored. If a length has 100 ticks of which 88 sound, it is filed under
    // 87 here and under 99 for a rest.
    by_sounding[made[k].second.sounding - 1].push_back(k);
    by_total[made[k].second.total - 1].push_back(k);
  }
  const std::vector<size_t> none;
  const auto candidates = [&](const std::map<int64_t, std::vector<size_t>>& table,
                              uint16_t duration) -> const std::vector<size_t>& {
    const auto it = table.find(duration);
    return it == table.end() ? none : it->second;
  };
  Reading reading;
  const char mode = eighths == 8 ? 'L' : eighths == 7 ? 'N' : 'S';
  reading.text = "T" + std::to_string(tempo) + " M" + mode + "\n";
  // The octave the text starts in without an O command. It must agree with the notation's default,
  // or the first notes would compile to other pitches and the check in tune_text would reject the
  // reading.
  int octave = 4;
  bool last_silent = false;  // a rest written now would join the silent note before it
  int on_line = 0;
  const auto put = [&](const std::string& token) {
    if (on_line == 12) {
      reading.text += "\n";
      on_line = 0;
    } else if (on_line > 0) {
      reading.text += " ";
    }
    reading.text += token;
    ++on_line;
  };
  // Advances by stored notes, not by tokens, since one written note can cover two of them.
  for (size_t i = 0; i < count;) {
    const Note& note = notes[i];
    const auto pitch = pitches().find(note.frequency_hz);
    std::optional<std::string> token;
    size_t used = 1;
    bool ends_silent = false;
    if (pitch != pitches().end()) {
      for (size_t k : candidates(by_sounding, note.duration_ticks)) {
        const auto& [length, ticks] = made[k];
        // In a mode with gaps a written note compiles to a sounding note and a silent one, so both
        // must match. With 88 of 100 ticks sounding, a stored 87 must be followed by silence
        // stored as 11; otherwise the next length is tried.
        if (ticks.gap > 0) {
          if (i + 1 >= count || notes[i + 1].frequency_hz != kSilentFrequencyHz ||
              notes[i + 1].duration_ticks != ticks.gap - 1) {
            continue;
          }
          used = 2;
          ends_silent = true;
        }
        std::string prefix;
        // The octave is changed only once a length has matched, so an O command is never lost with
        // a rejected candidate.
        if (pitch->second.octave != octave) {
          prefix = "O" + std::to_string(pitch->second.octave) + " ";
          octave = pitch->second.octave;
        }
        token =
            prefix + kNoteNames[static_cast<size_t>(pitch->second.semitone)] + length_text(length);
        reading.oddity += oddity_of(length);
        break;
      }
    } else if (note.frequency_hz == kSilentFrequencyHz && !last_silent) {
      for (size_t k : candidates(by_total, note.duration_ticks)) {
        const Length& length = made[k].first;
        token = "P" + length_text(length);
        reading.oddity += oddity_of(length);
        ends_silent = true;
        break;
      }
    }
    if (token) {
      // Counts the stored notes covered, so a mode that writes two per token compares fairly with
      // one that writes one.
      reading.musical += static_cast<int>(used);
    } else {
      token = "N" + std::to_string(note.frequency_hz) + ":" + std::to_string(note.duration_ticks);
      // Silence in the exact form also bars a P right after it; the next silent note is then
      // written exactly too.
      ends_silent = note.frequency_hz == kSilentFrequencyHz;
    }
    put(*token);
    last_silent = ends_silent;
    i += used;
  }
  return reading;
}

std::string exact_text(const std::vector<Note>& notes, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text +=
        "N" + std::to_string(notes[i].frequency_hz) + ":" + std::to_string(notes[i].duration_ticks);
    text += (i + 1) % 8 == 0 ? "\n" : " ";
  }
  return text;
}

}  // namespace

std::string tune_text(const std::vector<Note>& notes) {
  // A closing note of 0 frequency and 0 duration is the end mark. It is left out of the text, and
  // its absence is written as a "*" line. A tune of that single note is not treated as ended.
  const bool ends = !notes.empty() && notes.back().frequency_hz == 0 &&
                    notes.back().duration_ticks == 0 && notes.size() > 1;
  const size_t count = ends ? notes.size() - 1 : notes.size();
  const std::string ending = ends ? "\n" : "\n*\n";
  Reading best;
  // Only a strictly better reading replaces the best, so on a tie the earlier one stays: N before
  // L before S, and the slower tempo first.
  for (int eighths : {7, 8, 6}) {
    if (count > kMaxMusicalNotes) break;
    for (int tempo = 32; tempo <= 255; ++tempo) {
      Reading reading = read_musically(notes, count, tempo, eighths);
      if (reading.better_than(best)) best = std::move(reading);
    }
  }
  // With no musical note at all, best is still empty and the exact form is used.
  if (best.musical > 0) {
    const std::string text = best.text + ending;
    std::vector<Note> compiled;
    if (compile_tune(text, compiled, nullptr) && compiled == notes) return text;
  }
  return exact_text(notes, count) + ending;
}

std::string toml_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", c);
      out += escape;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}
