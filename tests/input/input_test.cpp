// SPDX-License-Identifier: MIT
// The key reader, its hot keys and the language, in process on the headless
// platform: keys come from key scripts, and the dialogs behind the hot keys
// are stand-ins that note each call.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input/hotkey_actions.h"
#include "input/input.h"
#include "platform/internal.h"
#include "platform/platform.h"
#include "tests/support/support.h"

namespace {

std::vector<std::string> actions;
// When set, the About stand-in reads a key of its own, as the About window
// does to close.
bool about_reads_key = false;
KeyCode about_key = 0;
int break_requests_handled = 0;

// A test that reads past the end of its key script would end the run with
// status 0 and pass unseen; it fails loudly instead.
[[noreturn]] void read_past_the_script() {
  std::fputs("the test waited for a key after its key script had ended\n", stderr);
  std::_Exit(3);
}

int note_break_request() {
  ++break_requests_handled;
  return 1;
}

void start(const std::string& keys) {
  std::vector<std::string> args = {"--headless"};
  if (!keys.empty()) args.push_back("--keys=" + keys);
  ASSERT_EQ(test::start_platform(args), -1);
  platform_set_quit_handler(read_past_the_script);
  platform_install_break_handler(note_break_request);
  set_language_index(0);
  actions.clear();
  about_reads_key = false;
  about_key = 0;
  break_requests_handled = 0;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words)
    text += (text.empty() ? "" : " ") + word;
  return text;
}

}  // namespace

// The dialogs of the hot keys, as stand-ins.
void show_about() {
  actions.push_back("about");
  if (about_reads_key) about_key = read_key();
}
int16_t confirm_exit() {
  actions.push_back("exit");
  return 0;
}
int16_t toggle_sound() {
  actions.push_back("sound");
  return 1;
}
int16_t system_menu() {
  actions.push_back("menu");
  return 1;
}

namespace {

struct KeyCase {
  const char* script;  // one key of a key script
  KeyCode code;        // what read_key returns
  const char* action;  // the hot key action it runs, "" for none
};

TEST(ReadKey, EachKeyGivesItsCodeAndRunsOnlyItsHotKey) {
  const std::vector<KeyCase> cases = {
      {"Ctrl-A", 1, "about"},
      {"Alt-A", 0x21E, "about"},
      {"Ctrl-L", 12, "language"},
      {"Alt-L", 0x226, "language"},
      {"Ctrl-Q", 17, "exit"},
      {"Ctrl-X", 24, "exit"},
      {"Alt-Q", 0x210, "exit"},
      {"Alt-X", 0x22D, "exit"},
      {"Ctrl-S", 19, "sound"},
      {"Alt-S", 0x21F, "sound"},
      {"Alt-F1", 0x268, "menu"},
      // Ordinary keys, among them the characters whose codes equal a hot
      // key's scan code: they stay characters.
      {"F1", 0x23B, ""},
      {"F2", 0x23C, ""},
      {"F10", 0x244, ""},
      {"Alt-F2", 0x269, ""},
      {"Enter", 13, ""},
      {"Esc", 27, ""},
      {"Home", 0x247, ""},
      {"PgUp", 0x249, ""},
      {"PgDn", 0x251, ""},
      {"Up", 0x248, ""},
      {"Down", 0x250, ""},
      {"Left", 0x24B, ""},
      {"Right", 0x24D, ""},
      {"Alt-B", 0x230, ""},
      {"Ctrl-B", 2, ""},
      {"Ctrl-P", 0x10, ""},  // Alt-Q's scan code
      {"&", 0x26, ""},       // Alt-L's scan code
      {"-", 0x2D, ""},       // Alt-X's scan code
      {"h", 0x68, ""},       // Alt-F1's scan code
      {"a", 'a', ""},
      {"A", 'A', ""},
      {"Я", 0x9F, ""},  // a character of the upper half (code page 866)
  };
  for (const KeyCase& c : cases) {
    start(c.script);
    const KeyCode code = read_key();
    std::vector<std::string> ran = actions;
    if (language_index() != 0) ran.push_back("language");
    EXPECT_EQ(code, c.code) << "key " << c.script;
    EXPECT_EQ(joined(ran), c.action) << "key " << c.script;
  }
}

// The byte 30 alone is a character; 0 then 30 is Alt-A. Key scripts have no
// name for the character, so the test types into the keyboard buffer itself.
TEST(ReadKey, ACharacterCodeNeverCollidesWithAnExtendedKey) {
  start("");
  ASSERT_TRUE(platform::push_key(0x1E));
  ASSERT_TRUE(platform::push_key(0x21E));
  EXPECT_EQ(read_key(), 0x1E);
  EXPECT_EQ(joined(actions), "");
  EXPECT_EQ(read_key(), 0x21E);
  EXPECT_EQ(joined(actions), "about");
}

TEST(ReadKey, AHotKeyDialogReadsItsOwnKeysThroughReadKey) {
  start("Alt-A Esc");
  about_reads_key = true;
  EXPECT_EQ(read_key(), key::kAltA);
  EXPECT_EQ(about_key, key::kEsc);
  EXPECT_EQ(joined(actions), "about");
}

TEST(ReadKey, LanguageKeysCycleThroughAllFourAndBack) {
  start("Alt-L Ctrl-L Alt-L Ctrl-L");
  const KeyCode expected_codes[] = {key::kAltL, key::kCtrlL, key::kAltL, key::kCtrlL};
  const int16_t expected_languages[] = {1, 2, 3, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(read_key(), expected_codes[i]) << "press " << i + 1;
    EXPECT_EQ(language_index(), expected_languages[i]) << "press " << i + 1;
  }
}

TEST(DrainKeys, ThrowsWaitingKeysAwayWithoutRunningTheirHotKeys) {
  start("Alt-L Alt-A b");
  while (key_waiting() == 0) {
  }
  drain_keys();
  EXPECT_EQ(key_waiting(), 0);
  while (key_waiting() == 0) {
  }
  drain_keys();
  EXPECT_EQ(read_key(), 'b');
  EXPECT_EQ(language_index(), 0);
  EXPECT_EQ(joined(actions), "");
}

TEST(KeyWaiting, HandsABreakRequestToTheBreakHandlerRawKeyDoesNot) {
  start("Ctrl-C a");
  EXPECT_EQ(read_key(), 'a');
  EXPECT_EQ(break_requests_handled, 0);
  key_waiting();
  EXPECT_EQ(break_requests_handled, 1);
  key_waiting();
  EXPECT_EQ(break_requests_handled, 1);
}

TEST(Language, CyclesEnglishSpanishRussianUkrainian) {
  struct Row {
    int16_t from;
    int16_t to;
  };
  const Row rows[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {7, 0}, {-1, 0}};
  for (const Row& row : rows) {
    set_language_index(row.from);
    cycle_language();
    EXPECT_EQ(language_index(), row.to) << "from " << row.from;
  }
}

TEST(Language, SuffixAndLocalizedNameFollowTheIndex) {
  struct Row {
    int16_t language;
    const char* suffix;
    const char* main_name;
  };
  const Row rows[] = {{0, "e", "MAINe"}, {1, "s", "MAINs"}, {2, "r", "MAINr"},
                      {3, "u", "MAINu"}, {4, "", "MAIN"},   {-1, "", "MAIN"}};
  for (const Row& row : rows) {
    set_language_index(row.language);
    EXPECT_STREQ(language_suffix(), row.suffix) << "language " << row.language;
    EXPECT_STREQ(localized_name("MAIN"), row.main_name) << "language " << row.language;
  }
}

TEST(Language, LocalizedNameReusesOneBuffer) {
  set_language_index(2);
  const char* first = localized_name("CardHelp");
  const char* second = localized_name("AllMenu");
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "AllMenur");
  EXPECT_STREQ(localized_name(""), "r");
  EXPECT_STREQ(localized_name(nullptr), "r");
}

TEST(Language, ALongBaseNameIsCutSoTheSuffixFits) {
  set_language_index(3);
  struct Row {
    size_t base_length;
    size_t kept;
  };
  const Row rows[] = {{97, 97}, {98, 98}, {99, 98}, {300, 98}};
  for (const Row& row : rows) {
    std::string base(row.base_length, 'n');
    for (size_t i = 0; i < base.size(); ++i)
      base[i] = static_cast<char>('a' + i % 26);
    const std::string result = localized_name(base.c_str());
    EXPECT_EQ(result, base.substr(0, row.kept) + "u") << "base of " << row.base_length;
  }
}

}  // namespace
