// SPDX-License-Identifier: MIT
// What a reader's window remembers: the locale's language, the offer to go
// on from a card, and the state file's name, which follows the presentation's
// folder and libraries.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "platform/reader_state.h"
#include "tests/support/support.h"

namespace {

TEST(ReaderState, ALocaleNameGivesItsLanguage) {
  const struct {
    const char* locale;
    int language;
  } cases[] = {{"ru_RU.UTF-8", 2}, {"uk_UA.UTF-8", 3}, {"uk", 3}, {"es_ES@euro", 1}, {"es", 1},
               {"en_GB.UTF-8", 0}, {"de_DE", 0},       {"C", 0},  {"POSIX", 0},      {"", 0},
               {"rus", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(platform::locale_language(c.locale), c.language) << c.locale;
}

// The offer names the card's title; one too long for the line is cut at a
// word's end, never inside a UTF-8 character.
TEST(ReaderState, TheOfferNamesTheTitleAndFitsItsLine) {
  const std::string keys = "'?\nEnter: yes, Esc: from the start";
  EXPECT_EQ(platform::resume_question("The keeper lives in the tower."),
            "Go on from 'The keeper lives in the tower." + keys);
  const std::string fits(65, 'x');
  EXPECT_EQ(platform::resume_question(fits), "Go on from '" + fits + keys);
  std::string words;
  for (int i = 0; i < 20; ++i)
    words += "word ";
  EXPECT_EQ(platform::resume_question(words), "Go on from '" + words.substr(0, 59) + "..." + keys);
  std::string cyrillic;  // two bytes a letter
  for (int i = 0; i < 70; ++i)
    cyrillic += "ж";
  EXPECT_EQ(platform::resume_question(cyrillic),
            "Go on from '" + cyrillic.substr(0, 62 * 2) + "..." + keys);
}

TEST(ReaderState, TheFileIsNamedAfterTheFolderAndItsLibraries) {
  test::TempDir dir;
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir(dir.str().c_str()), 0);
  EXPECT_EQ(platform::reader_state_name(), "") << "no presentation";
  std::ofstream("present.rpk") << "one";
  const std::string first = platform::reader_state_name();
  EXPECT_EQ(first.size(), 22u) << first;  // 16 hex digits and ".state"
  EXPECT_EQ(platform::reader_state_name(), first);
  std::ofstream("pictures.rpk") << "two";
  const std::string second = platform::reader_state_name();
  EXPECT_NE(second, first) << "another library";
  std::ofstream("present.rpk") << "three";
  EXPECT_NE(platform::reader_state_name(), second) << "a rebuilt library";
  ASSERT_EQ(chdir(before), 0);
}

}  // namespace
