// SPDX-License-Identifier: MIT
// The forms the compiler reads back for the decompiler: byte escapes in
// texts, exact tune notes, and a tree taken as found, whose checks only warn
// while the same tree without the mark is refused as before.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <span>

#include "tests/decompiler/round_trip.h"
#include "tests/support/support.h"
#include "tools/compiler/cp866.h"
#include "tools/compiler/tune_notation.h"
#include "tools/writer/members.h"

namespace {

// Hands the compiler's readers hand-written input and compares the results with values spelled out
// in the tests. The escape and tune tests call one conversion directly, while the tree test goes
// the long way: it writes libraries, round-trips them, then compiles the resulting source once
// with its mark and once without. The layout test pairs the bytes of several script, list and
// image makers with the matching readers and feeds those readers ever longer prefixes. The tree
// test depends on its order, since the manifest it edits exists only after the round trip.
TEST(ByteEscapes, EveryByteComesBackThroughUtf8) {
  for (int byte = 1; byte < 256; ++byte) {
    // Each byte stands once after a plain letter and once right after an escape opener. For the
    // byte '4' the text ends in an unfinished "\x{4", which must come back as those same
    // characters.
    const std::string text =
        std::string("a") + static_cast<char>(byte) + "\\x{" + static_cast<char>(byte);
    std::string back;
    ASSERT_TRUE(utf8_to_cp866(cp866_to_utf8(text), back, nullptr)) << byte;
    EXPECT_EQ(back, text) << byte;
  }
}

TEST(ByteEscapes, OnlyTwoHexDigitsInBracesAreAnEscape) {
  // Digits of either case count. One digit, three digits, or letters outside A to F leave the text
  // as it stands, backslash included.
  const struct {
    const char* utf8;
    const char* cp866;
  } cases[] = {
      {"\\x{41}", "A"},       {"\\x{0d}\\x{7F}", "\r\x7F"}, {"\\x{4", "\\x{4"},
      {"\\x{GG}", "\\x{GG}"}, {"\\x{411}", "\\x{411}"},     {"a\\b", "a\\b"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_TRUE(utf8_to_cp866(c.utf8, out, nullptr)) << c.utf8;
    EXPECT_EQ(out, c.cp866) << c.utf8;
  }
  // A backslash that would open a valid escape is itself written as \x{5C}; left alone, "\x{41}"
  // would read back as "A". The backslash in "a\b" opens none and stays.
  EXPECT_EQ(cp866_to_utf8("\\x{41} \x01"), "\\x{5C}x{41} \\x{01}");
  EXPECT_EQ(cp866_to_utf8("a\\b"), "a\\b");
}

TEST(ExactTuneNotes, AreKeptAsWrittenBesideMusicalOnes) {
  std::vector<Note> notes;
  TuneProblem problem;
  ASSERT_TRUE(compile_tune("ML C4 N65535:3 N65535:4 N0:9 N1234:0 *", notes, &problem))
      << problem.message;
  // The musical part gives notes[0]; the four exact notes follow in the order written.
  ASSERT_EQ(notes.size(), 5u);
  EXPECT_EQ(notes[1], (Note{65535, 3}));
  EXPECT_EQ(notes[2], (Note{65535, 4}));  // not joined to the silent note before it
  EXPECT_EQ(notes[3], (Note{0, 9}));
  EXPECT_EQ(notes[4], (Note{1234, 0}));  // no 0 appended: the tune repeats
  // In turn: no colon, no second number, no first number, and a value past 65535 on either side of
  // the colon. The column is 1 for all of them, so it points at the start of the note and not at
  // the faulty digit.
  for (const char* wrong : {"N440", "N440:", "N:5", "N70000:1", "N1:65536"}) {
    EXPECT_FALSE(compile_tune(wrong, notes, &problem)) << wrong;
    EXPECT_EQ(problem.column, 1) << wrong;
  }
}

TEST(TreeTakenAsFound, ChecksWarnAndTheSameTreeUnmarkedIsRefused) {
  test::TempDir work;
  MenuScriptSource menu;
  menu.picture = "title";
  // The boxes share 110 to 120 down and the whole width, which gives the overlap message looked
  // for below.
  menu.items = {{"one", "Card", {40, 100, 300, 120}}, {"two", "", {40, 110, 300, 130}}};
  menu.exit_index = 1;
  CardScriptSource card;
  card.picture = "missing";
  card.box = {8, 200, 631, 340};
  std::vector<MemberSource> present = {test::plain_member("Card", make_card_script(card))};
  for (const char* suffix : {"e", "s", "r", "u"})
    present.push_back(test::plain_member(std::string("MAIN") + suffix, make_menu_script(menu)));
  test::write_standard_libraries(work.file(""), present);
  DecompileReport report;
  test::expect_round_trip(work.str(), work.file("src"), work.file("rebuilt"), report);

  Findings found(work.file("src"));
  Compilation compilation;
  // Compiled once more because expect_round_trip keeps its findings to itself and fails on errors
  // only, so the warnings have to be counted here.
  ASSERT_TRUE(compile_presentation(work.file("src"), found, compilation));
  EXPECT_GT(found.warning_count(), 0);

  const std::string manifest_path = work.file("src/presentation.toml");
  std::string manifest = test::slurp(manifest_path);
  const size_t mark = manifest.find("as_found = true");
  ASSERT_NE(mark, std::string::npos);
  // 15 is the length of "as_found = true"; the rest of the manifest stays byte for byte.
  manifest.replace(mark, 15, "as_found = false");
  // The unnamed stream closes at the end of this statement, so the new text is on disk before the
  // next compile reads it.
  std::ofstream(manifest_path, std::ios::binary | std::ios::trunc) << manifest;
  Findings refused(work.file("src"));
  EXPECT_FALSE(compile_presentation(work.file("src"), refused, compilation));
  bool overlap = false;
  bool missing = false;
  for (const Finding& finding : refused.all()) {
    // Warnings are passed over: the same complaints must now arrive as errors.
    if (finding.severity != Severity::kError) continue;
    overlap = overlap || finding.message.find("overlaps that of item 0") != std::string::npos;
    missing = missing || finding.message.find("\"missing\" is not a picture") != std::string::npos;
  }
  EXPECT_TRUE(overlap);
  EXPECT_TRUE(missing);
}

}  // namespace

namespace {

using Reader = std::function<bool(std::span<const uint8_t>)>;

TEST(LayoutReaders, RefuseEveryCutOfAMemberAndReadTheWhole) {
  MenuScriptSource menu;
  menu.picture = "menu";
  menu.items = {{"one", "A", {1, 2, 3, 4}}, {"two", "B", {5, 6, 7, 8}}};
  menu.caption = "caption";
  CardScriptSource card;
  card.picture = "coast";
  card.records = {{1, 2, 3, 4, 5, 6, {1, 2}}};
  std::vector<std::string> lines;
  std::string name;
  uint16_t word = 0;
  std::vector<AnimationRecordSource> records;
  std::vector<uint8_t> indices;
  int width = 0;
  int height = 0;
  // The bytes are made while this list is built, before any reader runs, so readers that overwrite
  // menu or card cannot alter them. The 3 given to read_string_list matches the three strings, and
  // the 27 indices are 9 by 3.
  const std::vector<std::pair<std::vector<uint8_t>, Reader>> members = {
      {make_menu_script(menu), [&](auto b) { return read_menu_script(b, menu); }},
      {make_card_script(card), [&](auto b) { return read_card_script(b, card); }},
      {make_sequence_script({"A", "BC"}), [&](auto b) { return read_sequence_script(b, lines); }},
      {make_slide_script("pic", 9), [&](auto b) { return read_slide_script(b, name, word); }},
      {make_animation_script("F", {{1, 2, 3, 4, 5, 6, {-1, 2}}}),
       [&](auto b) { return read_animation_script(b, name, records); }},
      {make_string_list({"a", "bc", ""}), [&](auto b) { return read_string_list(b, 3, lines); }},
      {make_image_block(9, 3, std::vector<uint8_t>(27, 5)),
       [&](auto b) { return read_image_block(b, width, height, indices); }},
  };
  for (const auto& [bytes, read] : members) {
    // A copy of the original, since the readers above write into the values
    // the members were made from.
    const std::vector<uint8_t> whole = bytes;
    EXPECT_TRUE(read(whole)) << whole.size();
    // Starts with the empty prefix and ends one byte short of the whole.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      // Read from a copy of just those bytes, so a read past them shows.
      const std::vector<uint8_t> prefix(whole.begin(), whole.begin() + static_cast<long>(cut));
      EXPECT_FALSE(read(prefix)) << whole.size() << " cut to " << cut;
    }
  }
}

}  // namespace
