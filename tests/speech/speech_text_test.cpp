// SPDX-License-Identifier: MIT
// The system's side of speech: code page 866 markup made into one sentence
// in UTF-8, a card's title from it, and the language its letters suggest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "speech/speech.h"
#include "tools/compiler/cp866.h"

namespace {

// Turns a UTF-8 literal into the code page 866 bytes that the speech functions are given here. A
// failed conversion marks the test as failed and prints the literal, but does not stop it:
// whatever is in out is still returned and checked. Code page 866 has no Ukrainian і, so that
// letter is stored as the Latin i, and the expected texts show it restored.
std::string cp866(const std::string& utf8) {
  std::string out;
  Cp866Failure failure;
  EXPECT_TRUE(utf8_to_cp866(utf8, out, &failure)) << utf8;
  return out;
}

}  // namespace

namespace {

// One row: each string in lines is a stored line of its own, while a backslash inside a string is
// a line break written in the markup. The text in what appears only when the row fails.
struct SentenceCase {
  const char* what;
  std::vector<std::string> lines;  // UTF-8, converted to code page 866
  std::string sentence;
};

// How lines join depends on both sides of the break. "F1  Help" has no closing punctuation and "F2
// Music" opens with a capital, so a full stop and a space go between them and the runs of spaces
// shrink to one: "F1 Help. F2 Music". Before the lower-case "the stairs." only a space is added,
// and after "One," the comma is enough.
TEST(SpeechSentence, MarkupAndLinesBecomeOneSentence) {
  const std::vector<SentenceCase> cases = {
      {"colour pairs dropped", {"@yThe @rred@n lamp"}, "The red lamp"},
      {"a lone @ at the end", {"lamp@"}, "lamp"},
      {"blank lines left out, a lower-case line goes on",
       {"The keeper climbs", "", "the stairs."},
       "The keeper climbs the stairs."},
      {"a capital after no punctuation starts a sentence",
       {"F1  Help", "F2   Music"},
       "F1 Help. F2 Music"},
      {"punctuation joins with a space", {"One,", "Two."}, "One, Two."},
      {"markup line breaks split",
       {"@yThe Lighthouse\\@7Arrows choose"},
       "The Lighthouse. Arrows choose"},
      {"box drawing and the separator are not read",
       {"F1-Help\xE2\x96\x8C"
        "PgDn"},
       "F1-Help PgDn"},
      {"Cyrillic to UTF-8", {"Маяк стоит"}, "Маяк стоит"},
      {"the Latin i in Ukrainian words is the Ukrainian letter", {"Світло вночі"}, "Світло вночі"},
      {"a Latin i among Latin letters stays", {"Ship in the night"}, "Ship in the night"},
      {"the Ukrainian and, between Cyrillic words", {"земля i скелі"}, "земля і скелі"},
      {"a Latin i alone among Latin words stays", {"F1 i F2 - Маяк"}, "F1 i F2 - Маяк"},
      {"nothing to say", {"", "@y", "   "}, ""},
  };
  for (const SentenceCase& c : cases) {
    std::vector<std::string> stored;
    for (const std::string& line : c.lines)
      stored.push_back(cp866(line));
    // The views point into the strings of stored, so they are made only once it is full: a later
    // push_back could move the strings and leave the views dangling.
    const std::vector<std::string_view> views(stored.begin(), stored.end());
    EXPECT_EQ(speech_sentence(views), c.sentence) << c.what;
  }
}

// A sentence ends at a full stop, exclamation or question mark with a space or the end of the text
// after it, which is why "v1.2 of the chart" stays whole. "A heading" before "Goes on" comes back
// as "A heading.", with the full stop that joining the lines puts in.
TEST(SpeechSentence, ACardsTitleIsItsFirstSentence) {
  const struct {
    std::vector<std::string> lines;
    std::string title;
  } cases[] = {
      {{"The keeper lives in the tower.", "", "He climbs the stairs."},
       "The keeper lives in the tower."},
      {{"@yStorm!@n The waves rise"}, "Storm!"},
      {{"Who lit it? Nobody knows."}, "Who lit it?"},
      // A line with no punctuation before a capital ends a sentence too.
      {{"A heading", "Goes on"}, "A heading."},
      {{"v1.2 of the chart"}, "v1.2 of the chart"},  // a point inside a word
      {{"Маяк стоит. Он светит."}, "Маяк стоит."},
      {{""}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> stored;
    for (const std::string& line : c.lines)
      stored.push_back(cp866(line));
    const std::vector<std::string_view> views(stored.begin(), stored.end());
    // The failure message reads lines[0], so each row needs at least one line; the row for no text
    // holds one empty string.
    EXPECT_EQ(card_title(views), c.title) << c.lines[0];
  }
}

struct LanguageCase {
  const char* text;  // UTF-8
  const char* guessed;
  // Indexed by the view number: 0 English, 1 Spanish, 2 Russian, 3 Ukrainian.
  const char* menu_by_view[4];  // menu_language with English .. Ukrainian on view
};

// The guess uses letters alone, while menu_language also weighs the view. "Прогулка по маяку" has
// only letters that both Cyrillic languages share, so it is guessed as ru but becomes uk with
// Ukrainian on view; the ы of "Выход" keeps it ru in all four views.
TEST(SpeechLanguage, TheLettersAndTheLanguageOnViewChooseTheVoice) {
  const std::vector<LanguageCase> cases = {
      {"A walk through the lighthouse", "en", {"en", "es", "en", "en"}},
      {"Прогулка по маяку", "ru", {"ru", "ru", "ru", "uk"}},  // nothing only Russian
      {"Свет в ночи", "ru", {"ru", "ru", "ru", "uk"}},
      {"Выход", "ru", {"ru", "ru", "ru", "ru"}},               // ы is Russian only
      {"Світло вночі", "uk", {"uk", "uk", "uk", "uk"}},        // і, written as the Latin i
      {"Краєвиди узбережжя", "uk", {"uk", "uk", "uk", "uk"}},  // є
      {"2026", "en", {"en", "es", "ru", "uk"}},                // no letters: the language on view
  };
  for (const LanguageCase& c : cases) {
    const std::string stored = cp866(c.text);
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
    // addresses.
    EXPECT_STREQ(guessed_language({stored}), c.guessed) << c.text;
    for (int16_t view = 0; view < 4; ++view)
      EXPECT_STREQ(menu_language(stored, view), c.menu_by_view[view]) << c.text << " view " << view;
  }
}

}  // namespace

namespace {

// A line reads kind, name, language code, text. Asking for picture harbour in en finds no English
// line, so the first harbour line wins and the language handed back is es, not the one asked for.
// A caller must therefore speak the text in the returned language.
TEST(SpeechDescriptions, TheLineOfTheLanguageOnViewElseTheFirstOfTheNameAndKind) {
  const std::vector<std::string_view> lines = {
      "picture coast en The coast.",
      "picture coast es La costa.",
      "slide coast ru Берег.",
      "picture harbour es El puerto.",
      "picture harbour ru Порт.",
      "picture bad xx Not a code.",
      "picture short en",
      "picturecoast en Run on.",
      "picture  en No name.",
  };
  struct Case {
    const char* kind;
    const char* name;
    const char* view;
    const char* text;  // null: none found
    const char* language;
  };
  const std::vector<Case> cases = {
      {"picture", "coast", "en", "The coast.", "en"},
      {"picture", "coast", "es", "La costa.", "es"},
      {"picture", "coast", "uk", "The coast.", "en"},  // none in Ukrainian: the first
      {"slide", "coast", "en", "Берег.", "ru"},        // kinds are apart
      {"picture", "harbour", "ru", "Порт.", "ru"},
      {"picture", "harbour", "en", "El puerto.", "es"},
      {"picture", "bad", "en", nullptr, nullptr},    // no language code
      {"picture", "short", "en", nullptr, nullptr},  // no text
      {"picture", "Coast", "en", nullptr, nullptr},  // names are exact
      {"picture", "", "en", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::string_view text;
    std::string_view language;
    const bool found = find_description(lines, c.kind, c.name, c.view, text, language);
    EXPECT_EQ(found, c.text != nullptr) << c.kind << " " << c.name << " " << c.view;
    // A wrong result was already recorded by the check above. Going on with a null text would
    // build a string_view from a null pointer, which is undefined.
    if (!found || c.text == nullptr) continue;
    EXPECT_EQ(text, c.text) << c.name << " " << c.view;
    EXPECT_EQ(language, c.language) << c.name << " " << c.view;
  }
}

// Only neighbours merge, and order is kept: the last English parts stay apart from the first
// because Spanish stands between them. The empty part vanishes without splitting its neighbours,
// and "Again?" needs only a space before "Yes".
TEST(SpeechParts, NeighboursOfOneLanguageBecomeOneSentence) {
  const std::vector<SpokenPart> joined = joined_parts({{"The coast", "en"},
                                                       {"", "en"},
                                                       {"Press any key to go on.", "en"},
                                                       {"La costa.", "es"},
                                                       {"Mira.", "es"},
                                                       {"Again?", "en"},
                                                       {"Yes", "en"}});
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"The coast. Press any key to go on.", "en"},
      {"La costa. Mira.", "es"},
      {"Again? Yes", "en"},
  };
  // This must stop the test on a mismatch, since the loop runs to the size of joined and would
  // read past the end of a shorter expected.
  ASSERT_EQ(joined.size(), expected.size());
  for (size_t i = 0; i < joined.size(); ++i) {
    EXPECT_EQ(joined[i].text, expected[i].first);
    EXPECT_EQ(joined[i].language, expected[i].second);
  }
}

}  // namespace
