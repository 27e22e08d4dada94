// SPDX-License-Identifier: MIT
// Start-up as a user sees it: each way of failing prints its one exact line
// (and, for a damaged file, one line on stderr that says what is wrong) and
// ends with status 1; a successful start (short fonts included) prints
// nothing at all; the
// sound option is recognised in any letter case and nothing else is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/viewer_runs.h"

namespace app_test {
namespace {

// Replaces the whole file: truncation drops what was there, so the new length is exactly
// bytes.size(). An empty vector leaves a file of zero bytes, which the viewer reports as "empty
// file" and not as one cut short.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A library whose version word is 2: a file from some other program.
void set_wrong_version(const std::string& path) {
  // Opening for both reading and writing keeps the existing content, so all but the two patched
  // bytes stays as it was. With out alone the file would be truncated, and the case would no
  // longer be about the version.
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  // The version word lies at offset 24, inside the 32-byte header, low byte first: the bytes 2, 0
  // read as 2, the number in the expected message.
  file.seekp(24);
  const char version[2] = {2, 0};
  file.write(version, 2);
}

// Overwrites the binary library in the presentation's folder, so it has to come after the
// Presentation is built and before its run.
void write_binary(const test::TempDir& dir, std::vector<MemberSource> members) {
  test::write_library_file(dir.file("binary.rpk"), members);
}

// One way to spoil a good presentation, and what the viewer must then print. Both texts are
// compared whole, newline included; an empty expected_err demands a silent stderr, as when a font
// member is absent and not damaged.
struct FailureCase {
  const char* label;
  // Gets the folder of a presentation already written in full, and changes it before the viewer
  // starts.
  std::function<void(const test::TempDir&)> damage;
  const char* expected_out;
  const char* expected_err;  // what exactly is wrong, when a file is damaged
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<FailureCase>& failure_cases() {
  static const std::vector<FailureCase> cases = {
      {"present.rpk missing",
       [](const test::TempDir& d) { std::filesystem::remove(d.file("present.rpk")); },
       "File PRESENT.RPK not found.\n", "rpkview: present.rpk: no such file\n"},
      {"present.rpk of another version",
       [](const test::TempDir& d) { set_wrong_version(d.file("present.rpk")); },
       "File PRESENT.RPK not found.\n",
       "rpkview: present.rpk: library version 2, where this program reads version 1\n"},
      {"present.rpk shorter than a header",
       [](const test::TempDir& d) { write_bytes(d.file("present.rpk"), std::vector<uint8_t>(31)); },
       "File PRESENT.RPK not found.\n",
       "rpkview: present.rpk: cut short at byte 31 (a library's header is 32 bytes)\n"},
      {"present.rpk empty", [](const test::TempDir& d) { write_bytes(d.file("present.rpk"), {}); },
       "File PRESENT.RPK not found.\n", "rpkview: present.rpk: empty file\n"},
      {"present.rpk of random bytes",
       [](const test::TempDir& d) {
         // 4000 bytes are well over the 32 of a header, so the length is no ground for refusal and
         // the missing signature is what gets reported. The formula gives the same bytes (11, 48,
         // 85, ...) on each run.
         std::vector<uint8_t> noise(4000);
         for (size_t i = 0; i < noise.size(); ++i)
           noise[i] = static_cast<uint8_t>(i * 37 + 11);
         write_bytes(d.file("present.rpk"), noise);
       },
       "File PRESENT.RPK not found.\n",
       "rpkview: present.rpk: not a library (no library signature)\n"},
      {"present.rpk and pictures.rpk missing",
       [](const test::TempDir& d) {
         // With both libraries gone only present.rpk is named: the start ends at the first one it
         // misses.
         std::filesystem::remove(d.file("present.rpk"));
         std::filesystem::remove(d.file("pictures.rpk"));
       },
       "File PRESENT.RPK not found.\n", "rpkview: present.rpk: no such file\n"},
      {"pictures.rpk missing",
       [](const test::TempDir& d) { std::filesystem::remove(d.file("pictures.rpk")); },
       "File PICTURES.RPK not found.\n", "rpkview: pictures.rpk: no such file\n"},
      {"pictures.rpk of another version",
       [](const test::TempDir& d) { set_wrong_version(d.file("pictures.rpk")); },
       "File PICTURES.RPK not found.\n",
       "rpkview: pictures.rpk: library version 2, where this program reads version 1\n"},
      {"binary.rpk missing",
       [](const test::TempDir& d) { std::filesystem::remove(d.file("binary.rpk")); },
       "File BINARY.RPK not found.\n", "rpkview: binary.rpk: no such file\n"},
      {"binary.rpk shorter than a header",
       [](const test::TempDir& d) {
         write_bytes(d.file("binary.rpk"), {1, 2, 3});
       },
       "File BINARY.RPK not found.\n",
       "rpkview: binary.rpk: cut short at byte 3 (a library's header is 32 bytes)\n"},
      {"Icon missing",
       [](const test::TempDir& d) { write_binary(d, test::standard_binary_members({"Icon"})); },
       "16x25 fonts not found.\n", ""},
      {"Font8x8 missing",
       [](const test::TempDir& d) { write_binary(d, test::standard_binary_members({"Font8x8"})); },
       "8x8 fonts not found.\n", ""},
      {"Font8x14 missing",
       [](const test::TempDir& d) { write_binary(d, test::standard_binary_members({"Font8x14"})); },
       "8x14 fonts not found.\n", ""},
      {"Font8x16 missing",
       [](const test::TempDir& d) { write_binary(d, test::standard_binary_members({"Font8x16"})); },
       "8x16 fonts not found.\n", ""},
      {"Icon and Font8x16 missing",
       [](const test::TempDir& d) {
         // The names are given here in the opposite order to the message: the viewer lists missing
         // fonts in its own fixed order, 16x25, 8x8, 8x14, 8x16, on one line.
         write_binary(d, test::standard_binary_members({"Font8x16", "Icon"}));
       },
       "16x25 8x16 fonts not found.\n", ""},
      {"all four missing",
       [](const test::TempDir& d) {
         write_binary(d,
                      test::standard_binary_members({"Font8x8", "Font8x14", "Font8x16", "Icon"}));
       },
       "16x25 8x8 8x14 8x16 fonts not found.\n", ""},
      {"Font8x14 damaged",
       [](const test::TempDir& d) { damage_member(d.file("binary.rpk"), "Font8x14"); },
       "8x14 fonts not found.\n",
       "rpkview: binary.rpk: member \"Font8x14\" cannot be loaded: its data is damaged (a block or "
       "its table does not decode)\n"},
  };
  return cases;
}

// Damage is permanent, so each case builds a presentation of its own. The checks are EXPECTs,
// which lets the remaining cases run after one has failed.
TEST(Startup, EachFailurePrintsItsLineAndEndsWithStatusOne) {
  for (const FailureCase& c : failure_cases()) {
    Presentation presentation({slide("MAINe", "E"), title_tune()});
    c.damage(presentation.dir());
    const test::RunResult result = presentation.run("wait:400 Enter Enter");
    EXPECT_EQ(result.out, c.expected_out) << c.label;
    EXPECT_EQ(result.status, 1) << c.label;
    EXPECT_EQ(result.err, c.expected_err) << c.label;
    // No picture at all means the failure came before any screen waited for a key, the title
    // included.
    EXPECT_TRUE(presentation.snapshots().empty()) << c.label << ": something was shown";
  }
}

TEST(Startup, ASuccessfulStartPrintsNothingAndEndsWithStatusZero) {
  Presentation presentation({slide("MAINe", "E"), title_tune()});
  // The wait puts the first Enter after the title's pause, where keys are thrown away. That Enter
  // leaves the title; the second leaves the slide, and with it the run.
  const test::RunResult result = presentation.run("wait:400 Enter Enter");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  const auto snaps = presentation.snapshots();
  // Guards the two indexings below, which would read past the end if the run had shown less.
  ASSERT_GE(snaps.size(), 2u) << describe(snaps);
  // The first numbered picture is the second title picture, because the first one never waits for
  // a key.
  EXPECT_EQ(snaps[0], test::pattern_indices(2)) << describe(snaps);
  EXPECT_EQ(page_colour(snaps[1]), kEnglishColour) << describe(snaps);
}

// A font member that is present but too short is accepted, unlike an absent or damaged one, which
// ends the start with status 1.
TEST(Startup, FontsShorterThanTheirGlyphsStartAllTheSame) {
  struct Case {
    const char* label;
    const char* font;
    int height;
    size_t bytes;
  };
  // A glyph takes one byte per row, so a full font of height 14 has 256 * 14 = 3584 bytes and the
  // first case keeps 3583. Eight bytes are a whole glyph at height 8 but only half of one at
  // height 16.
  const Case cases[] = {
      {"Font8x14 one byte short of its 256 glyphs", "Font8x14", 14, 256 * 14 - 1},
      {"a Font8x8 of one glyph", "Font8x8", 8, 8},
      {"a Font8x16 of half a glyph", "Font8x16", 16, 8},
  };
  for (const Case& c : cases) {
    Presentation presentation({slide("MAINe", "E"), title_tune()});
    // The full-length font is left out first, so that the shortened one added below is the only
    // member of that name.
    std::vector<MemberSource> members = test::standard_binary_members({c.font});
    std::vector<uint8_t> font = test::test_font(c.height);
    font.resize(c.bytes);
    members.push_back(test::plain_member(c.font, font));
    write_binary(presentation.dir(), members);
    const test::RunResult result = presentation.run("wait:400 Enter Enter");
    EXPECT_EQ(result.out, "") << c.label;
    EXPECT_EQ(result.err, "") << c.label;
    EXPECT_EQ(result.status, 0) << c.label;
    const auto snaps = presentation.snapshots();
    ASSERT_GE(snaps.size(), 2u) << c.label << describe(snaps);
    EXPECT_EQ(page_colour(snaps[1]), kEnglishColour) << c.label << describe(snaps);
  }
}

TEST(Startup, ABusyPictureMissingFromThePictureLibraryIsNoFailure) {
  Presentation presentation({slide("MAINe", "E")});
  std::vector<MemberSource> pictures = test::standard_picture_members();
  std::erase_if(pictures, [](const MemberSource& m) { return m.name == "Watch"; });
  // Rewriting pictures.rpk also drops the slide's own picture, which has to be put back for the
  // slide to show its colour.
  pictures.push_back(test::plain_member("E", test::solid_picture(kEnglishColour)));
  test::write_library_file(presentation.dir().file("pictures.rpk"), pictures);
  const test::RunResult result = presentation.run("wait:400 Enter Enter");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 0);
  const auto snaps = presentation.snapshots();
  ASSERT_GE(snaps.size(), 2u) << describe(snaps);
  EXPECT_EQ(page_colour(snaps[1]), kEnglishColour) << describe(snaps);
}

// The option must match as a whole, prefix included: "/nsx" and "ns" leave the sound on. It is
// found in any position, as in "x -NS", and the unknown "x" does not fail the run.
TEST(Startup, OnlySlashNsOrDashNsInAnyCaseSwitchesTheSoundOff) {
  struct Case {
    std::vector<std::string> args;
    bool sound;
  };
  const std::vector<Case> cases = {
      {{}, true},       {{"/ns"}, false}, {{"/NS"}, false}, {{"-Ns"}, false},
      {{"-nS"}, false}, {{"/nsx"}, true}, {{"ns"}, true},   {{"x", "-NS"}, false},
  };
  // Nothing is damaged here, so one presentation serves all the cases; its sound file has a single
  // path and is read right after each run.
  Presentation presentation({slide("MAINe", "E"), title_tune()});
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& arg : c.args)
      label += arg + " ";
    std::vector<std::string> extra = c.args;
    // 1000 ticks leave the title tune time to play both its notes before the first Enter.
    const test::RunResult result = presentation.run("wait:1000 Enter Enter", extra);
    ASSERT_EQ(result.status, 0) << label << result.err;
    const Wav wav = read_wav(presentation.wav_path());
    // A silent run must still write samples. Without this check an empty or absent file would pass
    // for sound switched off.
    ASSERT_GT(wav.samples.size(), 0u) << label << ": no sound file";
    EXPECT_EQ(any_sound(wav), c.sound) << "arguments: " << label;
  }
}

}  // namespace
}  // namespace app_test
