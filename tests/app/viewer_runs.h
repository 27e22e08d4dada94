// SPDX-License-Identifier: MIT
// What the end-to-end tests of the viewer share: small presentations built
// from a few scripts and solid-colour pictures, running the viewer on them
// with snapshots and sound captured, and reading back what it showed and
// played.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tools/writer/libwriter.h"
#include "tools/writer/members.h"

namespace app_test {

// The colours of the solid pictures the presentations use; none is 0, so a
// black page never passes for a picture.
inline constexpr uint8_t kEnglishColour = 4;  // picture "E"
inline constexpr uint8_t kSpanishColour = 2;  // picture "S"
inline constexpr uint8_t kFirstColour = 9;    // picture "A"
inline constexpr uint8_t kSecondColour = 12;  // picture "B"

// A title tune of two notes: 440 Hz and 880 Hz, 200 ticks each, then its end.
inline constexpr uint16_t kFirstNoteHz = 440;
inline constexpr uint16_t kSecondNoteHz = 880;

MemberSource slide(const std::string& name, const std::string& picture);
MemberSource sequence(const std::string& name, const std::vector<std::string>& entries);
MemberSource card(const std::string& name, const std::string& picture);
MemberSource title_tune();

// A folder with the three libraries: the standard binary.rpk, pictures.rpk
// with the two title patterns, the busy picture and the solid pictures E, S,
// A and B, and present.rpk from the given members.
class Presentation {
 public:
  explicit Presentation(const std::vector<MemberSource>& present_members);
  const test::TempDir& dir() const { return dir_; }
  std::string snap_dir() const { return dir_.file("snaps"); }
  std::string wav_path() const { return dir_.file("sound.wav"); }

  // Runs the viewer headless with snapshots and sound captured afresh.
  test::RunResult run(const std::string& keys, const std::vector<std::string>& extra = {}) const;
  // The snapshots of the last run as colour indices, in the order written.
  std::vector<std::vector<uint8_t>> snapshots() const;

 private:
  test::TempDir dir_;
};

// Damage done to a library file in place: the named member's first block
// gets an LZSS output length of 0, which no block may have, so that the
// member is in the directory but does not load; or the file is cut to its
// first `size` bytes.
void damage_member(const std::string& library_path, const std::string& name);
void cut_file(const std::string& path, size_t size);

// The one colour of the area (x1, y1)-(x2, y2), or -1 when it holds more.
int area_colour(const std::vector<uint8_t>& indices, int x1, int y1, int x2, int y2);
// The one colour of the whole page, or -1.
int page_colour(const std::vector<uint8_t>& indices);
// The one colour of a card's picture where neither the text box, the icon
// nor the status line covers it, or -1.
int card_colour(const std::vector<uint8_t>& indices);

// Short labels for the snapshots of a run, for failure messages: "t1",
// "t2" for the title patterns, the colour number of a solid page or card,
// "?" otherwise.
std::string describe(const std::vector<std::vector<uint8_t>>& snaps);

// The samples of a mono 16-bit WAV file; empty when it is not one.
struct Wav {
  uint32_t rate_hz = 0;
  std::vector<int16_t> samples;
};
Wav read_wav(const std::string& path);

// The stretches of steady pitch in a recording, in order: each the pitch in
// Hz and the number of whole periods it lasted. Silence and stretches of
// fewer than min_periods are left out.
struct PitchRun {
  double frequency_hz = 0;
  int periods = 0;
};
std::vector<PitchRun> pitch_runs(const Wav& wav, int min_periods = 10);
bool any_sound(const Wav& wav);

}  // namespace app_test
