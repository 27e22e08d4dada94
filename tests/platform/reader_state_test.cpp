// SPDX-License-Identifier: MIT
// What a reader's window remembers: the locale's language, and the state
// file's name, which follows the presentation's folder and libraries.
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
