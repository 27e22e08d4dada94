// SPDX-License-Identifier: MIT
// Conversions the compiler makes from its sources: UTF-8 texts to code page
// 866, tune notation to frequencies and ticks, PNG colours to the 16 fixed
// colours, and PSF fonts to glyph tables.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

#include "tests/compiler/source_tree.h"
#include "tests/support/support.h"
#include "tools/compiler/cp866.h"
#include "tools/compiler/images.h"
#include "tools/compiler/psf.h"
#include "tools/compiler/tune_notation.h"

namespace {

std::string bytes_of(std::initializer_list<int> values) {
  std::string out;
  for (int v : values)
    out.push_back(static_cast<char>(v));
  return out;
}

TEST(Cp866, CyrillicAndUkrainianLettersTakeTheirCodePagePlaces) {
  struct Case {
    const char* utf8;
    std::string cp866;
  };
  const Case cases[] = {
      {"Маяк", bytes_of({0x8C, 0xA0, 0xEF, 0xAA})},
      {"Ёё Щщ Яя", bytes_of({0xF0, 0xF1, ' ', 0x99, 0xE9, ' ', 0x9F, 0xEF})},
      {"ЇїЄє", bytes_of({0xF4, 0xF5, 0xF2, 0xF3})},
      {"і І", "i I"},  // code page 866 has no Ukrainian i: the Latin letter stands for it
      {"@rF1\\ok", "@rF1\\ok"},
      {"░─╬█№\u00A0", bytes_of({0xB0, 0xC4, 0xCE, 0xDB, 0xFC, 0xFF})},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string out;
    Cp866Failure failure;
    EXPECT_TRUE(utf8_to_cp866(c.utf8, out, &failure)) << c.utf8;
    EXPECT_EQ(out, c.cp866) << c.utf8;
  }
}

TEST(Cp866, EveryByteComesBackFromItsUtf8) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte)
    all.push_back(static_cast<char>(byte));
  const std::string utf8 = cp866_to_utf8(all);
  std::string back;
  Cp866Failure failure;
  ASSERT_TRUE(utf8_to_cp866(utf8, back, &failure)) << failure.column;
  EXPECT_EQ(back, all);
  EXPECT_EQ(cp866_to_utf8(bytes_of({0x80, 0xAF, 0xE0, 0xF7, 0xF9})), "Апрў∙");
}

TEST(Cp866, ACharacterWithoutAPlaceIsReportedWithItsColumn) {
  struct Case {
    const char* utf8;
    int column;
    bool malformed;
  };
  const Case cases[] = {
      {"Ґанок", 1, false},  // Ukrainian ghe with upturn
      {"abc ґ", 5, false},
      {"Espa\xC3\xB1ol", 5, false},      // n with tilde
      {"ok \xE2\x80\x94 no", 4, false},  // em dash
      {"ab\xFF", 3, true},
      {"\xD0", 1, true},            // a sequence cut short
      {"x\xE0\x81\x81", 2, false},  // 'A' in a longer form than UTF-8 allows
  };
  for (const Case& c : cases) {
    std::string out;
    Cp866Failure failure;
    EXPECT_FALSE(utf8_to_cp866(c.utf8, out, &failure)) << c.utf8;
    EXPECT_EQ(failure.column, c.column) << c.utf8;
    EXPECT_EQ(failure.malformed, c.malformed) << c.utf8;
  }
  Cp866Failure failure;
  std::string out;
  ASSERT_FALSE(utf8_to_cp866("ґ", out, &failure));
  EXPECT_EQ(describe_character(failure), "U+0491 'ґ'");
}

uint16_t ticks(double seconds) {
  return static_cast<uint16_t>(std::llround(seconds * kTicksPerSecond));
}

TEST(TuneNotation, NotesComeOutWithTheirFrequenciesAndTicks) {
  std::vector<Note> notes;
  TuneProblem problem;
  // Legato: each note sounds its whole length. A quarter at T120 is half a
  // second, 466 ticks; the player sounds a note for its duration + 1 ticks.
  ASSERT_TRUE(compile_tune("T120 ML L4 A C8 > C2. < B-16", notes, &problem)) << problem.message;
  const std::vector<std::pair<int, int>> expected = {{440, ticks(0.5) - 1},
                                                     {262, ticks(0.25) - 1},
                                                     {523, ticks(1.5) - 1},
                                                     {466, ticks(0.125) - 1},
                                                     {0, 0}};
  ASSERT_EQ(notes.size(), expected.size());
  for (size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(notes[i].frequency_hz, expected[i].first) << "note " << i;
    EXPECT_EQ(notes[i].duration_ticks, expected[i].second) << "note " << i;
  }
}

TEST(TuneNotation, NormalNotesLeaveAGapAndRestsAreSilentAndMerge) {
  std::vector<Note> notes;
  TuneProblem problem;
  // T60 L4: a quarter is one second, 932 ticks; MN sounds 7/8 of it.
  ASSERT_TRUE(compile_tune("T60 L4 MN G P4 P8 ; a comment\n", notes, &problem)) << problem.message;
  const int whole = ticks(1.0);
  const int sounding = static_cast<int>(std::llround(whole * 7 / 8.0));
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].frequency_hz, 392);
  EXPECT_EQ(notes[0].duration_ticks, sounding - 1);
  // The note's gap and both rests are one inaudible note.
  EXPECT_EQ(notes[1].frequency_hz, kSilentFrequencyHz);
  EXPECT_EQ(notes[1].duration_ticks, (whole - sounding) + whole + ticks(0.5) - 1);
  EXPECT_EQ(notes[2].frequency_hz, 0);
}

TEST(TuneNotation, ATuneEndingWithTheRepeatMarkHasNoEnd) {
  std::vector<Note> notes;
  TuneProblem problem;
  ASSERT_TRUE(compile_tune("ML C D *", notes, &problem));
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].frequency_hz, 262);
  EXPECT_EQ(notes[1].frequency_hz, 294);
}

TEST(TuneNotation, MistakesAreReportedWhereTheyStand) {
  struct Case {
    const char* text;
    int line;
    int column;
  };
  const Case cases[] =
      {
          {"C D\nE X", 2, 3}, {"T10 C", 1, 1}, {"O9 C", 1, 1}, {"C * D", 1, 5},
          {"L0 C", 1, 1},     {"C65", 1, 1},   {"MQ C", 1, 1}, {"; nothing\n", 2, 1},
          {"O0 C", 1, 4},  // 16 Hz: too low for the speaker
      };
  for (const Case& c : cases) {
    std::vector<Note> notes;
    TuneProblem problem;
    EXPECT_FALSE(compile_tune(c.text, notes, &problem)) << c.text;
    EXPECT_EQ(problem.line, c.line) << c.text;
    EXPECT_EQ(problem.column, c.column) << c.text << ": " << problem.message;
  }
}

TEST(ColourMapping, APngInTheSixteenColoursMapsExactly) {
  test::TempDir dir;
  IndexedImage image = test::solid_image(37, 11, 0);
  for (size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = static_cast<uint8_t>((i * 7 + i / 37) % 16);
  test::write_indexed_png(dir.file("exact.png"), image);
  RgbaImage rgba;
  std::string error;
  ASSERT_TRUE(load_rgba(dir.file("exact.png"), rgba, &error)) << error;
  EXPECT_TRUE(uses_palette_only(rgba));
  for (ColourMapping mapping : {ColourMapping::kDither, ColourMapping::kNearest}) {
    const IndexedImage mapped = map_to_palette(rgba, mapping);
    EXPECT_EQ(mapped.width, 37);
    EXPECT_EQ(mapped.height, 11);
    EXPECT_EQ(mapped.pixels, image.pixels);
  }
}

TEST(ColourMapping, OtherColoursAreDiffusedSoTheAverageStays) {
  // A grey half way between dark grey (85) and light grey (170): nearest
  // mapping gives one grey, error diffusion a mix whose average is near 128.
  RgbaImage rgba;
  rgba.width = 64;
  rgba.height = 64;
  rgba.rgba.assign(64 * 64 * 4, 128);
  for (size_t i = 3; i < rgba.rgba.size(); i += 4)
    rgba.rgba[i] = 255;
  EXPECT_FALSE(uses_palette_only(rgba));
  const IndexedImage dithered = map_to_palette(rgba, ColourMapping::kDither);
  double sum = 0;
  int dark = 0;
  for (uint8_t index : dithered.pixels) {
    ASSERT_TRUE(index == 7 || index == 8) << int{index};
    sum += index == 7 ? 170 : 85;
    dark += index == 8;
  }
  EXPECT_NEAR(sum / dithered.pixels.size(), 128.0, 2.0);
  EXPECT_GT(dark, 0);
  EXPECT_LT(dark, 64 * 64);
  const IndexedImage nearest = map_to_palette(rgba, ColourMapping::kNearest);
  EXPECT_TRUE(std::all_of(nearest.pixels.begin(), nearest.pixels.end(),
                          [&](uint8_t i) { return i == nearest.pixels[0]; }));
}

TEST(ColourMapping, OtherSizesAreFittedWithTheAspectKept) {
  RgbaImage wide;
  wide.width = 1280;
  wide.height = 350;  // twice as wide as the screen: half height, centred
  wide.rgba.assign(static_cast<size_t>(1280) * 350 * 4, 255);
  const IndexedImage fitted = map_to_palette(fit_image(wide, 640, 350), ColourMapping::kDither);
  ASSERT_EQ(fitted.width, 640);
  ASSERT_EQ(fitted.height, 350);
  const auto at = [&](int x, int y) { return fitted.pixels[static_cast<size_t>(y) * 640 + x]; };
  EXPECT_EQ(at(0, 0), 0);  // black band above
  EXPECT_EQ(at(320, 86), 0);
  EXPECT_EQ(at(0, 87), 15);  // the picture, 175 rows high from row 87
  EXPECT_EQ(at(639, 261), 15);
  EXPECT_EQ(at(320, 262), 0);  // black band below
}

// A PSF1 font of 256 glyphs where glyph g's rows are g + row, with a Unicode
// table that swaps two glyphs: glyph 0x41 says it shows U+0410 (Cyrillic A,
// byte 0x80 of code page 866) and glyph 0x80 says it shows 'A'.
std::vector<uint8_t> psf1_font(int height) {
  std::vector<uint8_t> bytes = {0x36, 0x04, 0x02, static_cast<uint8_t>(height)};
  for (int glyph = 0; glyph < 256; ++glyph)
    for (int row = 0; row < height; ++row)
      bytes.push_back(static_cast<uint8_t>(glyph + row));
  for (int glyph = 0; glyph < 256; ++glyph) {
    const int point = glyph == 0x41   ? 0x0410
                      : glyph == 0x80 ? 0x41
                      : glyph < 0x80  ? glyph
                                      : 0xE000 + glyph;
    bytes.push_back(static_cast<uint8_t>(point & 0xFF));
    bytes.push_back(static_cast<uint8_t>(point >> 8));
    bytes.push_back(0xFF);
    bytes.push_back(0xFF);
  }
  return bytes;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

TEST(PsfFont, GlyphsArePlacedAtTheirCodePageBytes) {
  test::TempDir dir;
  write_bytes(dir.file("font.psf"), psf1_font(14));
  std::vector<uint8_t> table;
  std::string error;
  ASSERT_TRUE(read_psf_font(dir.file("font.psf"), 14, table, &error)) << error;
  ASSERT_EQ(table.size(), 256u * 14);
  EXPECT_EQ(table[0x80 * 14 + 3], 0x41 + 3);  // Cyrillic A from glyph 0x41
  EXPECT_EQ(table[0x41 * 14 + 3], 0x80 + 3);
  EXPECT_EQ(table[0x42 * 14 + 5], 0x42 + 5);  // untouched glyphs stay in place
  EXPECT_EQ(table[0xFE * 14 + 0], 0xFE);      // no code page place: stays where it was
  EXPECT_FALSE(read_psf_font(dir.file("font.psf"), 16, table, &error));
  EXPECT_NE(error.find("14 rows"), std::string::npos) << error;
#ifndef _WIN32
  // A missing font of the package's folder names the package; another does not.
  EXPECT_FALSE(read_psf_font("/usr/share/console-cyrillic/866_8x99.psf", 99, table, &error));
  EXPECT_NE(error.find("the package console-cyrillic"), std::string::npos) << error;
#endif
  EXPECT_FALSE(read_psf_font(dir.file("none.psf"), 14, table, &error));
  EXPECT_EQ(error.find("package"), std::string::npos) << error;
}

TEST(PsfFont, Psf2AndCompressedFilesAreRead) {
  test::TempDir dir;
  // PSF2 without a Unicode table: 256 glyphs of 8 x 8, glyph g's rows = g ^ row.
  std::vector<uint8_t> bytes = {0x72, 0xB5, 0x4A, 0x86};
  for (uint32_t value : {0u, 32u, 0u, 256u, 8u, 8u, 8u}) {
    for (int i = 0; i < 4; ++i)
      bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  for (int glyph = 0; glyph < 256; ++glyph)
    for (int row = 0; row < 8; ++row)
      bytes.push_back(static_cast<uint8_t>(glyph ^ row));
  gzFile file = gzopen(dir.file("font8.psf.gz").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())),
            static_cast<int>(bytes.size()));
  gzclose(file);
  std::vector<uint8_t> table;
  std::string error;
  // Named without ".gz", as the default paths are: the compressed file is found.
  ASSERT_TRUE(read_psf_font(dir.file("font8.psf"), 8, table, &error)) << error;
  ASSERT_EQ(table.size(), 2048u);
  for (int glyph : {0, 0x41, 0x80, 0xFF})
    EXPECT_EQ(table[static_cast<size_t>(glyph) * 8 + 5], glyph ^ 5);
}

TEST(PsfFont, TheConsoleCyrillicFontsHoldCodePage866) {
  for (int height : {8, 14, 16}) {
    std::vector<uint8_t> table;
    std::string error;
    ASSERT_TRUE(read_psf_font(default_font_path(height), height, table, &error))
        << default_font_path(height) << ": " << error;
    // Code page 866 places: the block characters 0xDB (full), 0xDD (left
    // half) and 0xDE (right half), and 33 Cyrillic capitals that all differ.
    const auto glyph = [&](int byte) {
      return std::vector<uint8_t>(table.begin() + byte * height,
                                  table.begin() + (byte + 1) * height);
    };
    EXPECT_EQ(glyph(0xDB), std::vector<uint8_t>(static_cast<size_t>(height), 0xFF)) << height;
    EXPECT_EQ(glyph(0xDD), std::vector<uint8_t>(static_cast<size_t>(height), 0xF0)) << height;
    EXPECT_EQ(glyph(0xDE), std::vector<uint8_t>(static_cast<size_t>(height), 0x0F)) << height;
    std::set<std::vector<uint8_t>> capitals;
    for (int byte = 0x80; byte < 0xA0; ++byte)
      capitals.insert(glyph(byte));
    capitals.insert(glyph(0xF0));  // Yo
    EXPECT_EQ(capitals.size(), 33u) << height;
  }
}

}  // namespace
