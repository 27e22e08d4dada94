// SPDX-License-Identifier: MIT
// The key script's words: names, characters, waits and pictures, and the
// clear refusal of a word that is none of them.
#include <gtest/gtest.h>

#include "platform/key_script.h"

namespace platform {
namespace {

struct NameCase {
  const char* name;
  // A code below 0x100 is a character byte; from 0x200 up it is an extended key with its scan code
  // in the low byte, so PgDn is 0x251. The int leaves room for -1, the answer to an unknown name.
  int code;
};

TEST(KeyScript, EveryKeyNameHasItsCode) {
  // Ctrl with a letter gives the letter's place in the alphabet, so Ctrl-L is 12. Case is ignored,
  // as enter and PGDN show. The rows with -1 pin the limits: F0 and F11 lie outside the function
  // keys, and a prefix followed by nothing, by two letters or by a digit names no key.
  const NameCase cases[] = {
      {"Enter", 13},    {"Esc", 27},      {"F1", 0x23B},    {"F5", 0x23F},    {"F10", 0x244},
      {"Home", 0x247},  {"End", 0x24F},   {"PgUp", 0x249},  {"PgDn", 0x251},  {"Up", 0x248},
      {"Down", 0x250},  {"Left", 0x24B},  {"Right", 0x24D}, {"Alt-A", 0x21E}, {"Alt-L", 0x226},
      {"Alt-Q", 0x210}, {"Alt-S", 0x21F}, {"Alt-X", 0x22D}, {"Alt-Z", 0x22C}, {"Alt-F1", 0x268},
      {"Ctrl-A", 1},    {"Ctrl-L", 12},   {"Ctrl-Q", 17},   {"Ctrl-S", 19},   {"Ctrl-X", 24},
      {"Ctrl-Z", 26},   {"enter", 13},    {"PGDN", 0x251},  {"alt-l", 0x226}, {"Space", 32},
      {"F11", -1},      {"F0", -1},       {"Alt-", -1},     {"Ctrl-AB", -1},  {"Alt-1", -1},
      {"Entr", -1},
  };
  for (const NameCase& c : cases)
    EXPECT_EQ(key_code_for_name(c.name), c.code) << c.name;
}

TEST(KeyScript, WordsBecomeItemsInOrder) {
  std::vector<ScriptItem> items;
  std::string error;
  // Blanks, tabs and line ends part the words, and # drops the rest of its line, so the Esc in the
  // comment gives no item and nine are left.
  ASSERT_TRUE(parse_key_script(
      "Enter a ж\n# a comment Esc\n  wait:300 snap snap:menu-1 Ctrl-C\tPgDn shot:card-2", &items,
      &error))
      << error;
  ASSERT_EQ(items.size(), 9u);
  EXPECT_EQ(items[0].kind, ScriptItemKind::kKey);
  EXPECT_EQ(items[0].code, 13);
  EXPECT_EQ(items[1].code, 'a');
  EXPECT_EQ(items[2].code, 0xA6);  // ж in code page 866
  EXPECT_EQ(items[3].kind, ScriptItemKind::kWait);
  EXPECT_EQ(items[3].wait_ticks, 300u);
  EXPECT_EQ(items[4].kind, ScriptItemKind::kSnap);
  EXPECT_EQ(items[4].snap_name, "");
  EXPECT_EQ(items[5].kind, ScriptItemKind::kSnap);
  EXPECT_EQ(items[5].snap_name, "menu-1");
  // Ctrl-C becomes a break request, not the key code 3 that the rule for Ctrl and a letter would
  // give.
  EXPECT_EQ(items[6].kind, ScriptItemKind::kBreak);
  EXPECT_EQ(items[7].code, 0x251);
  EXPECT_EQ(items[8].kind, ScriptItemKind::kShot);
  EXPECT_EQ(items[8].snap_name, "card-2");
}

TEST(KeyScript, ThePointersWordsAreEventsAtPagePositions) {
  std::vector<ScriptItem> items;
  std::string error;
  ASSERT_TRUE(
      parse_key_script("click:0,349 CLICK:639,0 rclick wheel:down wheel:up", &items, &error))
      << error;
  const struct {
    platform::PointerAction action;
    // A page is 640 by 350, so the two clicks sit on its last row and its last column. Words
    // without a position leave both at 0.
    int x, y;
  } expected[] = {{platform::PointerAction::kPress, 0, 349},
                  {platform::PointerAction::kPress, 639, 0},
                  {platform::PointerAction::kSecondary, 0, 0},
                  {platform::PointerAction::kNext, 0, 0},
                  {platform::PointerAction::kPrevious, 0, 0}};
  ASSERT_EQ(items.size(), std::size(expected));
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].kind, ScriptItemKind::kPointer) << i;
    EXPECT_EQ(items[i].pointer, expected[i].action) << i;
    EXPECT_EQ(items[i].x, expected[i].x) << i;
    EXPECT_EQ(items[i].y, expected[i].y) << i;
  }
}

TEST(KeyScript, AWrongWordIsRefusedWithItsLine) {
  const struct {
    const char* script;
    const char* word;
    const char* line;
  } cases[] = {
      {"Enter\nEntr", "\"Entr\"", "line 2"},
      {"wait:", "\"wait:\"", "line 1"},
      {"wait:12x", "\"wait:12x\"", "line 1"},
      {"wait:-1", "\"wait:-1\"", "line 1"},
      {"\n\nsnap:../up", "\"snap:../up\"", "line 3"},
      {"snap:", "\"snap:\"", "line 1"},
      {"shot:a/b", "\"shot:a/b\"", "line 1"},
      {"ab", "\"ab\"", "line 1"},
      {"€", "\"€\"", "line 1"},
      {"\xD0", "\"\xD0\"", "line 1"},
      {"click:640,10", "\"click:640,10\"", "line 1"},
      {"click:10", "\"click:10\"", "line 1"},
      {"click:,5", "\"click:,5\"", "line 1"},
      {"wheel:left", "\"wheel:left\"", "line 1"},
  };
  for (const auto& c : cases) {
    std::vector<ScriptItem> items;
    std::string error;
    EXPECT_FALSE(parse_key_script(c.script, &items, &error)) << c.script;
    EXPECT_NE(error.find(c.word), std::string::npos) << c.script << ": " << error;
    EXPECT_NE(error.find(c.line), std::string::npos) << c.script << ": " << error;
  }
}

TEST(KeyScript, EmptyAndCommentOnlyScriptsHaveNoItems) {
  for (const char* script : {"", "   \n\t", "# nothing\n# at all"}) {
    // One item is there beforehand, so the test also shows that parsing replaces what the vector
    // held instead of adding to it.
    std::vector<ScriptItem> items{ScriptItem{}};
    std::string error;
    EXPECT_TRUE(parse_key_script(script, &items, &error)) << script;
    EXPECT_TRUE(items.empty()) << script;
  }
}

}  // namespace
}  // namespace platform
