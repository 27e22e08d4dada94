// SPDX-License-Identifier: MIT
// Scripts are read from a file: these are broken ones. Every length or count
// that does not fit its member makes the script unreadable (result 0) or is
// cut at the member's end, and a name without a zero before the member's end
// names nothing; none may read outside the member, which the sanitizer build
// checks.
#include "input/input.h"
#include "present/present.h"
#include "tests/present/present_fixture.h"

namespace presenttest {
namespace {

using Bytes = std::vector<uint8_t>;

// A key far in the future: the run goes on while an animation looks for one
// (a used-up key script would end the run at the next look).
constexpr const char* kNoKeyYet = "wait:100000 x";

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes word(int value) {
  return {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF)};
}

Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

Bytes zeros(size_t n) {
  return Bytes(n, 0);
}

// The 253-byte head of a card with the given record count and no names.
Bytes card_head(int16_t records) {
  return Bytes{'c'} + zeros(40 + 40) + word(40) + word(40) + word(600) + word(300) + word(1) +
         zeros(4 * 40) + word(records);
}

struct HostileCase {
  const char* what;
  Bytes bytes;
  const char* keys;
  ScriptResult result;
};

class HostileTest : public PresentTest {
 protected:
  void setup(const std::string& keys, const Bytes& bytes) {
    start(keys);
    CardScriptSource card = bare_card("pic");
    // A frame table whose only item announces far more rows than it holds.
    MemberSource bogus = test::plain_member(
        "Bogus", make_pointer_table_member({word(199) + word(199) + Bytes{1, 2, 3}}));
    bogus.kind = 3;
    bogus.item_count = 1;
    const std::vector<uint8_t> small = make_image_block(8, 8, Bytes(64, 9));
    const std::vector<uint8_t> large = make_image_block(16, 16, Bytes(256, 10));
    write_present({script("X", bytes), script("A", make_card_script(card)),
                   solid_frames("F", {8, 9}),
                   test::image_table_member("Mixed", {small, small, large, small}), bogus});
    // The picture library is written once and opened afresh for every case.
    if (!pictures_written_) {
      write_pictures({picture("pic", 2)});
      pictures_written_ = true;
    } else {
      reset_pictures();
      ASSERT_EQ(open_pictures(path("pictures.rpk").c_str()), 1);
    }
  }
  bool pictures_written_ = false;
};

TEST_F(HostileTest, BrokenScriptsFailOrAreCutAtTheirEnd) {
  const Bytes record = make_animation_record({10, 10, 0, 2, 8, 0, {1}});
  const HostileCase cases[] = {
      // sequences
      {"sequence without its count", {'l', 1}, kNoKeyYet, 0},
      {"sequence without its slots", Bytes{'l'} + word(1), kNoKeyYet, 0},
      {"sequence missing a name", Bytes{'l'} + word(2) + zeros(8) + word(2) + text("A") + zeros(1),
       kNoKeyYet, 0},
      {"sequence count beyond the member", Bytes{'l'} + word(0x7FFF) + zeros(8), kNoKeyYet, 0},
      {"sequence name past the end", Bytes{'l'} + word(1) + zeros(4) + word(0xFFFF) + text("A"),
       kNoKeyYet, 0},
      // A name runs to its zero, past its field if need be, but not past the
      // member: without a zero before the member's end it names nothing.
      {"sequence name without its zero", Bytes{'l'} + word(1) + zeros(4) + word(1) + text("A"),
       kNoKeyYet, 0},
      {"sequence name running on past its field",
       Bytes{'l'} + word(1) + zeros(4) + word(0) + text("A") + zeros(1), "PgDn", 1},
      {"sequence of an empty name", Bytes{'l'} + word(1) + zeros(4) + word(0), kNoKeyYet, 0},
      // menus
      {"menu count beyond the member",
       Bytes{'m'} + word(1) + zeros(1) + word(30000) + zeros(18) + word(1) + zeros(1) + zeros(40),
       kNoKeyYet, 0},
      {"menu of no items",
       Bytes{'m'} + word(1) + zeros(1) + word(-5) + zeros(18) + word(1) + zeros(1), kNoKeyYet, 0},
      {"menu caption past the end",
       Bytes{'m'} + word(1) + zeros(1) + word(1) + zeros(18) + word(500) + text("caption"),
       kNoKeyYet, 0},
      // slides
      {"slide without its name", {'s'}, kNoKeyYet, 0},
      {"slide name past the end", Bytes{'s'} + word(0xFFFF) + text("pic"), kNoKeyYet, 0},
      {"slide name without its zero", Bytes{'s'} + word(3) + text("pic"), "x", 1},
      // cards
      {"card announcing more records than it holds", card_head(3) + record + record, "PgDn", 1},
      {"card announcing more records than it holds, part of one",
       card_head(2) + record + Bytes(53, 1), "PgDn", 1},
      {"card of a negative record count", card_head(-1), "PgDn", 1},
      {"card of names without their zeros",
       Bytes{'c'} + Bytes(40, 'p') + Bytes(40, 't') + word(40) + word(40) + word(600) + word(300) +
           word(1) + Bytes(160, 'n') + word(0),
       "PgDn", 1},
      {"card over a broken frame table",
       Bytes{'c'} + text("pic") + zeros(77) + word(40) + word(40) + word(600) + word(300) +
           word(1) + zeros(120) + text("Bogus") + zeros(35) + word(1) +
           make_animation_record({10, 10, 0, 2, 8, 0, {0}}),
       "PgDn", 1},
      // animations
      {"animation without its name length", {'d', 3}, kNoKeyYet, 0},
      {"animation name past the end", Bytes{'d'} + word(0xFFFF) + text("F"), kNoKeyYet, 0},
      // The name runs on into the record count: "F\x01" names no member.
      {"animation name without its zero", Bytes{'d'} + word(1) + text("F") + word(1) + record,
       kNoKeyYet, 0},
      {"animation announcing more records than it holds",
       Bytes{'d'} + word(2) + text("F") + zeros(1) + word(2) + record, kNoKeyYet, 0},
      {"animation of a negative record count",
       Bytes{'d'} + word(2) + text("F") + zeros(1) + word(-3), kNoKeyYet, 1},
      {"animation over a broken frame table",
       Bytes{'d'} + word(6) + text("Bogus") + zeros(1) + word(1) +
           make_animation_record({10, 10, 0, 2, 8, 0, {0}}),
       kNoKeyYet, 1},
      {"masked pair over a smaller backdrop",
       Bytes{'d'} + word(6) + text("Mixed") + zeros(1) + word(1) +
           make_animation_record({10, 10, 0, 3, 8, 0, {-1, 2}}),
       kNoKeyYet, 1},
      {"masked pair over a larger backdrop",
       Bytes{'d'} + word(6) + text("Mixed") + zeros(1) + word(1) +
           make_animation_record({10, 10, 0, 3, 8, 0, {-2, 3}}),
       kNoKeyYet, 1},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    setup(c.keys, c.bytes);
    fill_page(1, 9);
    EXPECT_EQ(run_script(library_, "X"), c.result);
    EXPECT_EQ(saved_background_count(), 0);
    TearDown();
  }
}

// Every cut of a whole script short of its last field is unreadable (a
// card's last field is its record count).
TEST_F(HostileTest, EveryTruncatedScriptIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows replaces no file that is open, and the test rewrites the library the "
                  "run holds open";
#else
  MenuScriptSource menu;
  menu.picture = "pic";
  menu.items = {{"One", "A", {10, 10, 50, 30}}, {"Two", "A", {10, 40, 50, 60}}};
  menu.caption = "Caption";
  CardScriptSource card = bare_card("pic");
  card.animation = "F";
  card.records = {{10, 10, 0, 2, 8, 0, {1}}};
  const std::pair<const char*, Bytes> scripts[] = {
      {"sequence", make_sequence_script({"A", "A"})},
      {"menu", make_menu_script(menu)},
      {"slide", make_slide_script("pic")},
      {"card", make_card_script(card)},
      {"animation", make_animation_script("F", {{10, 10, 0, 2, 8, 0, {1}}})},
  };
  start("");
  for (const auto& [kind, whole] : scripts) {
    // A menu's reserved last rectangle and a slide's closing word are never
    // read, and a card plays the records it holds, so cutting those alone
    // leaves a readable script.
    size_t unread = 0;
    if (std::string(kind) == "menu") unread = 8;
    if (std::string(kind) == "slide") unread = 2;
    if (std::string(kind) == "card") unread = kAnimationRecordBytes;
    for (size_t length = 1; length < whole.size() - unread; ++length) {
      SCOPED_TRACE(std::string(kind) + " cut to " + std::to_string(length));
      write_present(
          {script("X", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)))});
      EXPECT_EQ(run_script(library_, "X"), 0);
    }
  }
#endif
}

}  // namespace
}  // namespace presenttest
