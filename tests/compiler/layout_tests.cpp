// SPDX-License-Identifier: MIT
// Every member kind the compiler writes, read back through the library layer
// and compared byte for byte with the layout the viewer reads.
#include <gtest/gtest.h>

#include <cstring>

#include "library/library.h"
#include "tests/compiler/source_tree.h"
#include "tests/support/support.h"
#include "tools/compiler/compiler.h"

namespace {

// One compiled test tree for the whole suite: compiling it is the slow part.
class CompiledTree : public ::testing::Test {
 protected:
  // Only stores the build status; SetUp() asserts it before each test, so a failed build fails
  // every test of the suite instead of letting them read missing libraries. The paths are copied
  // into local strings because argv needs writable characters.
  static void SetUpTestSuite() {
    source_ = new test::TempDir;
    out_ = new test::TempDir;
    test::write_source_tree(source_->str());
    std::string src = source_->str();
    std::string out = out_->str();
    char o[] = "-o";
    char* argv[] = {src.data(), o, out.data(), nullptr};
    build_status_ = rpk_build_command(3, argv);
  }
  static void TearDownTestSuite() {
    delete source_;
    delete out_;
  }
  void SetUp() override { ASSERT_EQ(build_status_, 0); }

  // Loads a member; the entry found is kept for its kind and item count.
  Member load(const char* library, const char* name) {
    LibraryFile lib;
    const std::string path = out_->file(library);
    EXPECT_EQ(library_open(lib, path.c_str()), 0) << path;
    Member member;
    EXPECT_EQ(load_member(lib, name, member, &entry_), 0) << name;
    return member;
  }

  static inline test::TempDir* source_ = nullptr;
  static inline test::TempDir* out_ = nullptr;
  // Starts as a failure, so only a build that really returned 0 lets the tests run.
  static inline int build_status_ = -1;
  // Describes the last load() only: check the kind or item count before loading another member.
  LibraryEntry entry_;
};

// Reads a signed little-endian 16-bit word, so the bytes FF FF give -1. Past the end it records a
// failure and returns 0, without touching memory outside the member.
int word(const Member& m, size_t offset) {
  EXPECT_LE(offset + 2, m.size());
  if (offset + 2 > m.size()) return 0;
  return static_cast<int16_t>(m.data()[offset] | m.data()[offset + 1] << 8);
}

// Keeps the zero bytes, so a comparison with padded() covers the filler after a name as well as
// the name.
std::string field(const Member& m, size_t offset, size_t width) {
  EXPECT_LE(offset + width, m.size());
  return std::string(reinterpret_cast<const char*>(m.data()) + offset, width);
}

std::string padded(const std::string& name, size_t width) {
  std::string out = name;
  out.resize(width, '\0');
  return out;
}

// Reads a length-prefixed string at *at and moves past it.
std::string prefixed(const Member& m, size_t* at) {
  // The length counts the closing zero byte: "back" is stored with length 5 and moves *at by 7,
  // and an empty string has length 1.
  const int length = word(m, *at);
  EXPECT_GE(length, 1);
  const std::string text = field(m, *at + 2, static_cast<size_t>(length));
  *at += 2 + static_cast<size_t>(length);
  EXPECT_EQ(text.back(), '\0');
  return text.substr(0, text.find('\0'));
}

TEST_F(CompiledTree, ACardIsItsHeadAndItsRecords) {
  const Member card = load("present.rpk", "OneCard");
  // The head is 1 tag byte, two 40-byte names, five words, four more 40-byte names and the record
  // count: 1 + 80 + 10 + 160 + 2 = 253. One record of 27 words adds 54.
  ASSERT_EQ(card.size(), 253u + 54u);
  EXPECT_EQ(entry_.kind, 1);
  EXPECT_EQ(card.data()[0], 'c');
  EXPECT_EQ(field(card, 1, 40), padded("back", 40));
  EXPECT_EQ(field(card, 41, 40), padded("Card.snd", 40));
  EXPECT_EQ(word(card, 81), 8);
  EXPECT_EQ(word(card, 83), 200);
  EXPECT_EQ(word(card, 85), 631);
  EXPECT_EQ(word(card, 87), 329);
  EXPECT_EQ(word(card, 89), 7);
  EXPECT_EQ(field(card, 91, 40), padded("Words", 40));
  EXPECT_EQ(field(card, 131, 40), padded("WordsT", 40));
  EXPECT_EQ(field(card, 171, 40), padded("", 40));  // no illustration
  EXPECT_EQ(field(card, 211, 40), padded("Sprites", 40));
  EXPECT_EQ(word(card, 251), 1);
  const int record[] = {500, 20, 30, 10, 2, 0, 1, 2};
  for (size_t i = 0; i < std::size(record); ++i)
    EXPECT_EQ(word(card, 253 + 2 * i), record[i]) << i;
  // The 19 words after the eight given ones must be zero, not left over from something else.
  for (size_t i = std::size(record); i < 27; ++i)
    EXPECT_EQ(word(card, 253 + 2 * i), 0) << i;
}

TEST_F(CompiledTree, AMenuHasItsSlotTablesStringsAndRectangles) {
  const Member menu = load("present.rpk", "MAINr");
  ASSERT_GT(menu.size(), 1u);
  EXPECT_EQ(menu.data()[0], 'm');
  size_t at = 1;
  EXPECT_EQ(prefixed(menu, &at), "back");
  const int header[] = {2,  0, 1, 0,  7,
                        15, 1, 0, 16, 16};  // n, start, exit, colours, copy, caption x y
  for (size_t i = 0; i < std::size(header); ++i)
    EXPECT_EQ(word(menu, at + 2 * i), header[i]) << i;
  at += 2 * std::size(header);
  EXPECT_EQ(prefixed(menu, &at), "\x8C\xA5\xAD\xEE");         // the Russian caption, code page 866
  // The slots are four bytes each and zero in the library. Three stand for the caption and the two
  // items, two for the items' names; the strings follow in that same order.
  EXPECT_EQ(field(menu, at, 12 + 8), std::string(20, '\0'));  // 3 text slots, 2 name slots
  at += 20;
  EXPECT_EQ(prefixed(menu, &at), "\x8D\xA0\xE7\xA0\xE2\xEC");  // the Russian first item
  EXPECT_EQ(prefixed(menu, &at), "Exit");
  EXPECT_EQ(prefixed(menu, &at), "Walk");
  EXPECT_EQ(prefixed(menu, &at), "");  // the exit item runs no script
  // Three rectangles of four words for a menu of two items; the last one is all zero.
  const int rects[] = {100, 100, 299, 123, 100, 130, 299, 153, 0, 0, 0, 0};
  for (size_t i = 0; i < std::size(rects); ++i)
    EXPECT_EQ(word(menu, at + 2 * i), rects[i]) << i;
  // Ending exactly at the size shows that nothing follows the rectangles and that each string
  // moved the position correctly.
  EXPECT_EQ(at + 2 * std::size(rects), menu.size());
}

TEST_F(CompiledTree, AStringListIsAPointerTableOfItsLines) {
  const Member list = load("present.rpk", "WordsTu");
  EXPECT_EQ(entry_.kind, 3);
  ASSERT_EQ(entry_.item_count, 4);
  ASSERT_EQ(list.item_count(), 4);
  const char* lines[] = {"", "The first", "", "The second"};
  size_t expected_offset = 16;  // the lines follow the table of four pairs
  for (int i = 0; i < 4; ++i) {
    const int low = word(list, 4 * static_cast<size_t>(i));
    const int high = word(list, 4 * static_cast<size_t>(i) + 2);
    // A pair is an offset and a count of 16-byte units. word() sign-extends, so the low half goes
    // through uint16_t first; otherwise an offset from 32768 up would turn negative.
    const size_t offset =
        static_cast<size_t>(static_cast<uint16_t>(low)) + 16 * static_cast<size_t>(high);
    EXPECT_EQ(offset, expected_offset) << "line " << i;
    ASSERT_LT(offset, list.size());
    EXPECT_STREQ(reinterpret_cast<const char*>(list.data() + offset), lines[i]) << "line " << i;
    EXPECT_EQ(list.item(i), list.data() + offset);
    // Each line takes its length plus a zero byte, so the offsets run 16, 17, 27, 28 and the
    // member ends at 39.
    expected_offset += std::strlen(lines[i]) + 1;
  }
  EXPECT_EQ(expected_offset, list.size());
}

TEST_F(CompiledTree, AFrameTableHoldsImageBlocksWithTheirPlanes) {
  const Member frames = load("present.rpk", "Sprites");
  EXPECT_EQ(entry_.kind, 3);
  ASSERT_EQ(frames.item_count(), 4);
  for (int i = 0; i < 4; ++i) {
    const std::span<const uint8_t> block = frames.item_bytes(i);
    // Four bytes of size, then 4 planes of 2 bytes for each of 8 rows: 68 bytes at least.
    ASSERT_GE(block.size(), 4u + 4 * 2 * 8);
    EXPECT_EQ(block[0] | block[1] << 8, 15);  // last_x
    EXPECT_EQ(block[2] | block[3] << 8, 7);   // last_y
    // Frame i is filled with colour 9 + i, so the four frames differ in their plane bits: 9 is
    // 1001 and 12 is 1100.
    const int colour = 9 + i;
    for (int row = 0; row < 8; ++row) {
      for (int plane = 3; plane >= 0; --plane) {
        const uint8_t expected = (colour >> plane) & 1 ? 0xFF : 0x00;
        // Within a row the planes run from 3 down to 0, two bytes each. Row 1, plane 0 is at 4 + 8
        // + 6 = 18.
        const size_t run = 4 + static_cast<size_t>(row) * 8 + static_cast<size_t>(3 - plane) * 2;
        EXPECT_EQ(block[run], expected) << "frame " << i << " row " << row << " plane " << plane;
        EXPECT_EQ(block[run + 1], expected)
            << "frame " << i << " row " << row << " plane " << plane;
      }
    }
  }
}

TEST_F(CompiledTree, APictureIsFourPlanesOfTheScreen) {
  const Member picture = load("pictures.rpk", "back");  // colour 3: planes 0 and 1 set
  // Four planes of 28000 bytes and no size words in front, unlike the smaller picture below.
  // Planes 3 and 2 come first, so the halves meet at 56000.
  ASSERT_EQ(picture.size(), 112000u);
  const auto all = [&](size_t from, size_t to, uint8_t value) {
    return std::all_of(picture.data() + from, picture.data() + to,
                       [&](uint8_t b) { return b == value; });
  };
  EXPECT_TRUE(all(0, 56000, 0x00));       // planes 3 and 2
  EXPECT_TRUE(all(56000, 112000, 0xFF));  // planes 1 and 0
  const Member busy = load("pictures.rpk", "Watch");
  // A row of 20 pixels is rounded up to 3 whole bytes per plane, which gives 4 + 120 = 124 bytes.
  EXPECT_EQ(busy.size(), 4u + 4 * 3 * 10);  // 20 x 10: three bytes per plane run
  EXPECT_EQ(word(busy, 0), 19);
  EXPECT_EQ(word(busy, 2), 9);
}

TEST_F(CompiledTree, ATuneIsItsFrequenciesThenItsDurations) {
  const Member tune = load("present.rpk", "Card.snd");
  // T120 L8 C E G *: eighths of 233 ticks, 204 sounding and 29 silent.
  const int frequencies[] = {262, -1, 330, -1, 392, -1};  // -1: 65535, the silent tone
  // Each duration is stored as one less than its ticks: 204 becomes 203 and 29 becomes 28.
  const int durations[] = {203, 28, 203, 28, 203, 28};
  // Six entries of two words. The frequencies fill the first 12 bytes, which is why the durations
  // are read from 12 on.
  ASSERT_EQ(tune.size(), 4u * 6);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(word(tune, 2 * i), frequencies[i]) << i;
    EXPECT_EQ(word(tune, 12 + 2 * i), durations[i]) << i;
  }
  const Member title = load("present.rpk", "Title.snd");
  ASSERT_EQ(title.size(), 4u * 7);   // three notes with their gaps, and the end
  EXPECT_EQ(word(title, 2 * 6), 0);  // the 0 frequency ends the tune
}

TEST_F(CompiledTree, SequencesSlidesAndAnimationsFollowTheirLayouts) {
  const Member sequence = load("present.rpk", "Walk");
  EXPECT_EQ(sequence.data()[0], 'l');
  EXPECT_EQ(word(sequence, 1), 3);
  EXPECT_EQ(field(sequence, 3, 12), std::string(12, '\0'));
  // The names begin after the tag, the count and three four-byte slots: 1 + 2 + 12 = 15.
  size_t at = 15;
  for (const char* name : {"OneCard", "OneSlide", "Moving"})
    EXPECT_EQ(prefixed(sequence, &at), name);
  EXPECT_EQ(at, sequence.size());

  const Member slide = load("present.rpk", "OneSlide");
  EXPECT_EQ(slide.data()[0], 's');
  at = 1;
  EXPECT_EQ(prefixed(slide, &at), "title");
  EXPECT_EQ(word(slide, at), 0);
  EXPECT_EQ(at + 2, slide.size());

  const Member animation = load("present.rpk", "Moving");
  EXPECT_EQ(animation.data()[0], 'd');
  at = 1;
  EXPECT_EQ(prefixed(animation, &at), "Sprites");
  EXPECT_EQ(word(animation, at), 1);
  const int record[] = {10, 10, 10, 20, 5, 1, -1, 2, 3, 0};  // a masked pair: -backdrop, overlay
  for (size_t i = 0; i < std::size(record); ++i)
    EXPECT_EQ(word(animation, at + 2 + 2 * i), record[i]) << i;
  // After the frame table's name come the record count and one record of 54 bytes, the same size
  // as a card's record.
  EXPECT_EQ(at + 2 + 54, animation.size());
}

TEST_F(CompiledTree, FontsAndTheIconGoToTheBinaryLibrary) {
  // Each size is 256 characters times the rows of one character, a byte per row: 256 * 14 = 3584.
  for (const auto& [name, bytes] :
       {std::pair{"Font8x8", 2048u}, {"Font8x14", 3584u}, {"Font8x16", 4096u}}) {
    EXPECT_EQ(load("binary.rpk", name).size(), bytes) << name;
  }
  const Member icon = load("binary.rpk", "Icon");
  EXPECT_EQ(entry_.kind, 3);
  EXPECT_EQ(icon.item_count(), 2);
  const Member about = load("binary.rpk", "About");
  // Asserted, not just expected, because the next line reads item 1.
  ASSERT_EQ(about.item_count(), 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(about.item(1)), "Second line");
}

}  // namespace

namespace {

// The languages of the texts, for speech: the presentation's own first, then
// each text's that the manifest names; no member when it names none.
TEST(LanguagesMember, RecordsThePresentationsLanguageAndEachTextsOwn) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "languages named" : "no language named");
    test::TempDir source;
    test::TempDir out;
    std::string manifest = test::source_manifest();
    if (named) {
      // The language goes in front of everything because a TOML key placed after a table header
      // would belong to that table. The text's own language is put right after its file line,
      // inside the same table.
      manifest = "language = \"ru\"\n" + manifest;
      const std::string file = "file = \"texts/words.txt\"";
      manifest.replace(manifest.find(file), file.size(), file + "\nlanguage = \"en\"");
    }
    test::write_source_tree(source.str(), manifest);
    std::string src = source.str();
    std::string dst = out.str();
    char o[] = "-o";
    char* argv[] = {src.data(), o, dst.data(), nullptr};
    ASSERT_EQ(rpk_build_command(3, argv), 0);
    LibraryFile lib;
    ASSERT_EQ(library_open(lib, out.file("present.rpk").c_str()), 0);
    Member languages;
    LibraryEntry entry;
    // Called directly and not through the fixture's load(), which would report a failure where the
    // member is rightly absent.
    const int16_t status = load_member(lib, "Languages", languages, &entry);
    if (!named) {
      EXPECT_NE(status, 0);
      continue;
    }
    ASSERT_EQ(status, 0);
    EXPECT_EQ(entry.kind, 3);
    // One item for the presentation, keyed "*", and one for the single text that names a language,
    // keyed by its name; texts that name none add no item.
    ASSERT_EQ(languages.item_count(), 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(languages.item(0)), "*=ru");
    EXPECT_STREQ(reinterpret_cast<const char*>(languages.item(1)), "Words=en");
  }
}

}  // namespace
