// SPDX-License-Identifier: MIT
// Libraries made by the tests' own fixtures, decompiled and built again:
// every script kind with every field, pointer tables, members in several
// blocks, duplicate and hidden names, unknown kinds, tunes that are not
// musical, pictures of arbitrary bytes, screens the checks would refuse and
// layouts the compiler never writes. Each comes back member for member.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "tests/decompiler/round_trip.h"
#include "tests/support/support.h"
#include "tools/writer/members.h"

namespace fs = std::filesystem;

namespace {

using Members = std::vector<MemberSource>;

// The item count is taken from the list, so it agrees with the table unless a test changes it
// afterwards. It is held in 16 signed bits, so a list may have up to 32767 items.
MemberSource table_member(const std::string& name, const std::vector<std::vector<uint8_t>>& items,
                          int16_t kind = 3) {
  MemberSource member;
  member.name = name;
  member.kind = kind;
  member.item_count = static_cast<int16_t>(items.size());
  member.bytes = make_pointer_table_member(items);
  return member;
}

MemberSource text_member(const std::string& name, const std::vector<std::string>& lines) {
  return test::string_list_member(name, lines);
}

// Makes a pattern of the sixteen values 0 to 15. Seed 1 begins 1, 8, 15, 6; since 7 is odd, any
// sixteen pixels in a row hold each value once. Seeds that differ by a multiple of 16 give the
// same pattern.
std::vector<uint8_t> block(int width, int height, int seed) {
  std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < indices.size(); ++i)
    indices[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(seed)) & 15);
  return make_image_block(width, height, indices);
}

// The standard fixes the output of mt19937, so a seed gives the same bytes with every library and
// a failure can be repeated.
std::vector<uint8_t> random_bytes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes)
    byte = static_cast<uint8_t>(random());
  return bytes;
}

// The numbers below differ from field to field wherever they can, so two fields exchanged on the
// way through the tree would show as a changed member.
MenuScriptSource main_menu(const std::string& caption) {
  MenuScriptSource menu;
  menu.picture = "menu";
  menu.items = {{"@eThe tour", "Tour", {40, 100, 300, 120}},
                {"Slides", "Slide", {40, 130, 300, 150}},
                {"Night", "Night", {40, 160, 300, 180}},
                {"Close", "", {40, 190, 300, 210}}};
  menu.start_index = 1;
  // Items count from 0: this is "Close", the one item with no script to start.
  menu.exit_index = 3;
  menu.normal_text = 2;
  menu.normal_box = 9;
  menu.highlight_text = 14;
  menu.highlight_box = 4;
  menu.page_copy = 1;
  menu.caption_x = 24;
  menu.caption_y = 30;
  menu.caption = caption;
  return menu;
}

// Every script kind with every field, texts, translations and frames.
Members every_script_kind() {
  Members present;
  // In the order of the letters "esru" used below. The last two are written as code page 866
  // bytes, as a library holds them; the tree is expected to show them as UTF-8.
  const char* captions[] = {"@yThe coast", "@yLa costa", "@y\x8F\xAE\xA1\xA5\xE0\xA5\xA6\xEC\xA5",
                            "@yy\x81\xA5\xE0\xA5\xA3"};
  // One menu per language, MAINe, MAINs, MAINr and MAINu, alike but for the caption. That lets the
  // tree hold them as a single localized MAIN with four captions.
  for (int language = 0; language < 4; ++language) {
    present.push_back(test::plain_member(std::string("MAIN") + "esru"[language],
                                         make_menu_script(main_menu(captions[language]))));
  }
  present.push_back(test::plain_member("Tour", make_sequence_script({"Card1", "Card2"})));
  // Kind 2 has to be written into the tree, because the usual kind 1 would build a member that
  // differs from this one.
  MemberSource slide = test::plain_member("Slide", make_slide_script("slide", 7));
  slide.kind = 2;  // plain data like kind 1
  present.push_back(slide);
  // A card with each optional name filled in. Its translation names "Trans" without a language
  // letter; the members themselves are Transe, Transs, Transr and Transu, added below.
  CardScriptSource card;
  card.picture = "coast";
  card.tune = "Waves";
  card.box = {8, 200, 631, 340};
  card.box_colour = 3;
  card.text = "Text1";
  card.translation = "Trans";
  card.illustration = "chart";
  card.animation = "Lens";
  // The second record starts at a negative position and is otherwise zero, so signs and empty
  // values must both survive.
  card.records = {{100, 50, 20, 4, 3, -2, {1, 2, 3}}, {-8, 10, 0, 0, 0, 0, {0}}};
  present.push_back(test::plain_member("Card1", make_card_script(card)));
  // The counterpart of Card1: no tune, translation, illustration, animation or records, so fields
  // left empty have to come back empty.
  CardScriptSource plain_card;
  plain_card.picture = "coast";
  plain_card.box = {8, 200, 631, 340};
  plain_card.box_colour = 7;
  plain_card.text = "Text2";
  present.push_back(test::plain_member("Card2", make_card_script(plain_card)));
  present.push_back(test::plain_member(
      "Night", make_animation_script("Boat", {{0, 100, 5, 30, 4, 0, {1, -2, 3, 0}},
                                              {200, 20, 1, 2, -1, 1, {2, 1}}})));
  // The {0, 0} at the end closes the tune; the fixture of tunes that are not musical has one
  // without it, which repeats.
  present.push_back(
      test::plain_member("Waves", make_tune({{440, 200}, {65535, 30}, {494, 100}, {0, 0}})));
  // The empty line in the middle belongs to the text and must not be dropped.
  present.push_back(text_member("Text1", {"@wA first line", "", "and a third"}));
  present.push_back(text_member("Text2", {"one line"}));
  for (const char* suffix : {"e", "s", "r", "u"})
    present.push_back(
        text_member(std::string("Trans") + suffix, {"", std::string("in ") + suffix}));
  // Four frames of one size, unlike Boat below, whose second frame is 9 by 3 among frames of 30 by
  // 12.
  present.push_back(
      table_member("Lens", {block(16, 8, 1), block(16, 8, 2), block(16, 8, 3), block(16, 8, 4)}));
  present.push_back(
      table_member("Boat", {block(30, 12, 5), block(9, 3, 6), block(30, 12, 7), block(30, 12, 8)}));
  return present;
}

// The pictures that the scripts of every_script_kind name. Names keep their case: the picture
// "slide" is apart from the script "Slide".
Members extra_pictures() {
  return {test::plain_member("menu", test::pattern_picture(3)),
          test::plain_member("coast", test::pattern_picture(4)),
          test::plain_member("chart", test::pattern_picture(5)),
          test::plain_member("slide", test::pattern_picture(6))};
}

// The directory of a written library: entry i's name field.
void patch_name(const std::string& path, size_t entry, const std::string& field) {
  std::string bytes = test::slurp(path);
  // Four bytes at 28, lowest first. The top byte is widened to uint32_t before its shift, since as
  // an int it could be pushed into the sign bit.
  const uint32_t directory = static_cast<uint8_t>(bytes[28]) |
                             static_cast<uint8_t>(bytes[29]) << 8 |
                             static_cast<uint8_t>(bytes[30]) << 16 |
                             static_cast<uint32_t>(static_cast<uint8_t>(bytes[31])) << 24;
  // As many bytes are replaced as are put in, so nothing after them moves. A field given with an
  // explicit length can carry a zero and bytes behind it; it must not be longer than the entry's
  // name field.
  bytes.replace(directory + entry * 42, field.size(), field);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Fixture {
  const char* name;
  // The folder is already there when this is called.
  std::function<void(const std::string& dir)> write;
  int raw_members;                                            // -1: not counted
  std::vector<std::string> in_warnings;                       // each found in some warning
  std::vector<std::pair<std::string, std::string>> in_files;  // file of the tree, text in it
};

const std::vector<Fixture>& fixtures() {
  // Built on the first call and kept, so the reference handed out stays valid.
  static const std::vector<Fixture> table = {
      {"every script kind with every field",
       [](const std::string& dir) {
         test::write_standard_libraries(dir, every_script_kind(), extra_pictures());
       },
       0,
       {},
       {{"presentation.toml",
         "[icon]\nframes = { sheet = \"frames/Icon.png\", size = [16, 12], "
         "count = 3, aspect = \"page\" }\nkind = 4"},
        {"presentation.toml", "name = \"Slide\"\nkind = 2\npicture = \"slide\"\nword = 7"},
        {"presentation.toml", "page_copy = true"},
        {"presentation.toml", "frames = [1, [2, 3]]"},
        {"presentation.toml", "[[translation]]"},
        {"presentation.toml", "name = \"MAIN\"\nlocalized = true"},
        {"presentation.toml",
         "caption = { at = [24, 30], text = { e = \"@yThe coast\", s = "
         "\"@yLa costa\", r = \"@yПобережье\", u = \"@yyБерег\" } }"}}},
      {"pointer tables past 65535 bytes and members in several blocks",
       [](const std::string& dir) {
         Members present = every_script_kind();
         // Each line has 39 to 42 characters, about 125000 in all, well past what a 16-bit offset
         // can reach.
         std::vector<std::string> lines;
         for (int i = 0; i < 3000; ++i)
           lines.push_back("line " + std::to_string(i) + " of a long text that fills blocks");
         present.push_back(text_member("Text2", lines));
         // A member must be taken out before another of its name is added. Of two with one name
         // the later is found and the earlier is left out with a warning, as the fixture of
         // duplicate names shows. The other fixtures that change a member do the same.
         std::erase_if(present, [](const MemberSource& m) { return m.name == "Text2"; });
         present.push_back(text_member("Text2", lines));
         // Forty frames of 120 by 60 are 288000 pixels; at four bits each that is 144000 bytes,
         // again past 65535.
         std::vector<std::vector<uint8_t>> frames;
         for (int i = 0; i < 40; ++i)
           frames.push_back(block(120, 60, i));
         std::erase_if(present, [](const MemberSource& m) { return m.name == "Lens"; });
         present.push_back(table_member("Lens", frames));
         test::write_standard_libraries(dir, present, extra_pictures());
       },
       0,
       {},
       {{"presentation.toml", "count = 40"}}},
      {"the languages the texts are written in, for speech",
       [](const std::string& dir) {
         Members present = every_script_kind();
         // "*" gives the language of the texts in general and a name overrides it for one text.
         // The member turns into language settings in the tree, so it does not count as raw.
         present.push_back(text_member("Languages", {"*=es", "Text2=uk"}));
         test::write_standard_libraries(dir, present, extra_pictures());
       },
       0,
       {},
       {{"presentation.toml", "language = \"es\""},
        {"presentation.toml", "name = \"Text2\"\nfile = \"texts/Text2.txt\"\nlanguage = \"uk\""}}},
      {"the descriptions of pictures and slides, for speech",
       [](const std::string& dir) {
         Members present = every_script_kind();
         // A line holds what is described, its name, the language and then the words. One language
         // becomes a plain string in the manifest; the slide, with two, becomes a table with the
         // keys e and r.
         present.push_back(
             text_member("Descriptions", {"picture chart en A chart.", "slide Slide en A slide.",
                                          "slide Slide ru \x91\xAB\xA0\xA9\xA4."}));
         test::write_standard_libraries(dir, present, extra_pictures());
       },
       0,
       {},
       {{"presentation.toml",
         "name = \"chart\"\nfile = \"pictures/chart.png\"\naspect = "
         "\"page\"\ndescription = \"A chart.\""},
        {"presentation.toml", "description = { e = \"A slide.\", r = \"Слайд.\" }"}}},
      {"descriptions the compiler would not write",
       [](const std::string& dir) {
         Members present = every_script_kind();
         // The chart is described twice in one language and the last line starts with a word the
         // good fixture above does not use. The member is then kept whole as raw bytes, the single
         // one counted, rather than tidied into something that would build differently.
         present.push_back(
             text_member("Descriptions",
                         {"picture chart en A chart.", "picture chart en Again.", "scene x en ?"}));
         test::write_standard_libraries(dir, present, extra_pictures());
       },
       1,
       {"\"Descriptions\": kept as raw bytes"},
       {}},
      {"duplicate names and a name with bytes after its zero",
       [](const std::string& dir) {
         Members present = every_script_kind();
         // Put at the front so that it is entry 0, the number the warning must give. The Text2
         // that comes later is the one the scripts get.
         present.insert(present.begin(), text_member("Text2", {"the earlier one, never found"}));
         // Added last, so its entry number below is the size of the list less one.
         present.push_back(test::plain_member("Hidden", {1, 2, 3}));
         test::write_standard_libraries(dir, present, extra_pictures());
         // The name is changed in the finished file. The length of 8 is needed: without it the
         // string would stop at the zero and lose the X.
         patch_name(dir + "/present.rpk", present.size() - 1, std::string("Hidden\0X", 8));
       },
       0,
       {"entry 0 \"Text2\": left out: a later entry of the same name",
        "\"Hidden\": left out: its name field holds bytes after the name"},
       {}},
      {"unknown kinds and data no script names",
       [](const std::string& dir) {
         Members present = every_script_kind();
         MemberSource odd = test::plain_member("Odd", {9, 8, 7, 6, 5});
         // Neither of the kinds used by the scripts, texts and tables above, so there is no
         // editable form for it.
         odd.kind = 7;
         present.push_back(odd);
         MemberSource negative = test::plain_member("Negative", {1});
         negative.kind = -3;
         // Twelve items claimed for a single byte. Kind and count are written to the manifest as
         // they stand, not worked out from the data.
         negative.item_count = 12;
         present.push_back(negative);
         // A well-made pointer table, but of kind 4 instead of 3 and named by no script, so it is
         // the third of the four raw members.
         present.push_back(table_member("Table", {{1, 2}, {3}}, 4));
         // An ordinary kind with data that nothing names, so its meaning cannot be told; the blank
         // in the name must survive too.
         present.push_back(test::plain_member("Spaced name", {42}));
         test::write_standard_libraries(dir, present, extra_pictures());
       },
       4,
       {"\"Odd\": kept as raw bytes", "\"Spaced name\": kept as raw bytes"},
       {{"presentation.toml", "kind = -3\nitems = 12"}}},
      {"a member the compiler refuses as written, which is kept raw on a second pass",
       [](const std::string& dir) {
         Members present = every_script_kind();
         std::erase_if(present, [](const MemberSource& m) { return m.name == "Boat"; });
         // 1001 frames of one size: more than a sheet may count.
         std::vector<std::vector<uint8_t>> frames(1001, block(1, 1, 3));
         // The animation "Night" still names Boat. It has to stay editable in the manifest while
         // its frames are kept raw, which is what the expected text checks.
         present.push_back(table_member("Boat", frames));
         test::write_standard_libraries(dir, present, extra_pictures());
       },
       1,
       {"present.rpk: \"Boat\": kept as raw bytes in raw/present/Boat.bin (its editable form did "
        "not build back to these bytes)"},
       {{"presentation.toml", "[[animation]]\nname = \"Night\"\nframes = \"Boat\""}}},
      {"tunes that are not musical",
       [](const std::string& dir) {
         Members present = every_script_kind();
         std::erase_if(present, [](const MemberSource& m) { return m.name == "Waves"; });
         // A frequency of no note, a 0 inside, and no 0 at the end: it repeats.
         present.push_back(test::plain_member("Waves", make_tune({{1234, 77}, {0, 5}, {300, 1}})));
         // A tune of nothing but its end. No script here names it, yet it is expected among the
         // tunes and not among the raw members. The dot in its name stays in the file name,
         // Title.snd.txt.
         present.push_back(test::plain_member("Title.snd", make_tune({{0, 0}})));
         test::write_standard_libraries(dir, present, extra_pictures());
       },
       0,
       {},
       {{"tunes/Waves.txt", "N1234:77"},
        {"tunes/Waves.txt", "*"},
        {"tunes/Title.snd.txt", "N0:0"}}},
      {"pictures of arbitrary bytes",
       [](const std::string& dir) {
         Members pictures = extra_pictures();
         std::erase_if(pictures, [](const MemberSource& m) { return m.name == "coast"; });
         // With exactly kPictureBytes bytes any content can be drawn, so noise still becomes a PNG
         // and must come back bit for bit. The 5000 bytes of "Short" do not fill a picture and
         // stay raw.
         pictures.push_back(test::plain_member("coast", random_bytes(kPictureBytes, 1)));
         pictures.push_back(test::plain_member("Short", random_bytes(5000, 2)));
         test::write_standard_libraries(dir, every_script_kind(), pictures);
       },
       1,
       {"\"Short\": kept as raw bytes"},
       {{"presentation.toml", "name = \"coast\"\nfile = \"pictures/coast.png\""}}},
      {"screens the checks would refuse",
       [](const std::string& dir) {
         Members present = every_script_kind();
         MenuScriptSource menu = main_menu(
             "@wA caption far too long for the screen it is on, "
             "running past the right edge of it");
         // Overlapping items, a missing script and a caption that runs off the screen are mistakes
         // in the design, not in the layout of the member. They must be carried over unchanged and
         // not kept raw: the one raw member of this fixture is a text.
         menu.items[1].rect = menu.items[0].rect;  // overlapping items
         menu.items[2].script = "Missing";         // a script that is not there
         std::erase_if(present, [](const MemberSource& m) { return m.name == "MAINe"; });
         present.push_back(test::plain_member("MAINe", make_menu_script(menu)));
         CardScriptSource card;
         // There is no picture of this name. The card keeps the name all the same.
         card.picture = "nowhere";
         card.box = {600, 300, 700, 400};  // off the screen
         // Both cards now show Text1, which leaves Text2 without a script that names it, hence the
         // raw count of 1.
         card.text = "Text1";
         card.records.resize(3);
         present.push_back(test::plain_member("Card2", make_card_script(card)));
         std::erase_if(present, [](const MemberSource& m) { return m.name == "Card2"; });
         present.push_back(test::plain_member("Card2", make_card_script(card)));
         test::write_standard_libraries(dir, present, extra_pictures());
       },
       1,  // Text2, which no script names now
       {},
       {{"presentation.toml", "box = [600, 300, 700, 400]"}}},
      {"texts with bytes of no printable meaning",
       [](const std::string& dir) {
         Members present = every_script_kind();
         std::erase_if(present, [](const MemberSource& m) { return m.name == "Text1"; });
         // The first string is split because b and d are hexadecimal digits: written together,
         // "\x01b" would be a single escape. In the second line the text itself looks like an
         // escape, so its backslash is expected as \x{5C}; left alone, it would be built back as
         // the letter A.
         present.push_back(text_member("Text1", {std::string("a\x01"
                                                             "b\tc\x7F"
                                                             "d\r"),
                                                 "\\x{41} stays as written", "\x80\xA0\xE0\xF0\xFF",
                                                 "a line break\\inside"}));
         test::write_standard_libraries(dir, present, extra_pictures());
       },
       0,
       {},
       {{"texts/Text1.txt", "a\\x{01}b\\x{09}c\\x{7F}d\\x{0D}\n\\x{5C}x{41} stays"},
        {"texts/Text1.txt", "АарЁ"}}},
      {"layouts the compiler never writes",
       [](const std::string& dir) {
         Members present = every_script_kind();
         std::vector<uint8_t> sequence = make_sequence_script({"Card1"});
         // Each change in this fixture puts a byte where the editable form has no field for it.
         // Building from that form would lose the byte, so the member has to be kept raw.
         sequence[3] = 0x55;  // a name slot that is not zero
         std::erase_if(present, [](const MemberSource& m) { return m.name == "Tour"; });
         present.push_back(test::plain_member("Tour", sequence));
         std::vector<uint8_t> slide = make_slide_script("slide");
         slide.push_back(0);  // a byte after the slide's word
         std::erase_if(present, [](const MemberSource& m) { return m.name == "Slide"; });
         present.push_back(test::plain_member("Slide", slide));
         CardScriptSource card;
         card.picture = "coast";
         std::vector<uint8_t> bytes = make_card_script(card);
         // The name "coast" ends well before this byte, so reading the name as a string would
         // never show it.
         bytes[1 + 20] = 'x';  // a byte after the picture name's zero
         std::erase_if(present, [](const MemberSource& m) { return m.name == "Card2"; });
         present.push_back(test::plain_member("Card2", bytes));
         test::write_standard_libraries(dir, present, extra_pictures());
       },
       4,  // with Text2, which no script names now
       {"\"Tour\": kept as raw bytes", "\"Slide\": kept as raw bytes",
        "\"Card2\": kept as raw bytes"},
       {}},
  };
  return table;
}

TEST(FixtureRoundTrip, EveryFixtureComesBackMemberForMember) {
  for (const Fixture& fixture : fixtures()) {
    SCOPED_TRACE(fixture.name);
    test::TempDir work;
    fs::create_directories(work.file("original"));
    fixture.write(work.file("original"));
    DecompileReport report;
    test::expect_round_trip(work.file("original"), work.file("src"), work.file("rebuilt"), report);
    if (fixture.raw_members >= 0) {
      EXPECT_EQ(report.raw_members, fixture.raw_members);
    }
    // An expected text may stand anywhere in any warning; further warnings that the fixture does
    // not list are no failure.
    for (const std::string& expected : fixture.in_warnings) {
      bool seen = false;
      for (const std::string& warning : report.warnings)
        seen = seen || warning.find(expected) != std::string::npos;
      EXPECT_TRUE(seen) << "no warning says " << expected;
    }
    for (const auto& [file, text] : fixture.in_files) {
      EXPECT_NE(test::slurp(work.file("src/" + file)).find(text), std::string::npos)
          << file << " does not hold " << text;
    }
    // HasFailure speaks for the whole test so far, so once one fixture has failed, the warnings of
    // the fixtures after it are printed too.
    if (::testing::Test::HasFailure()) {
      for (const std::string& warning : report.warnings)
        std::printf("  %s\n", warning.c_str());
    }
  }
}

}  // namespace
