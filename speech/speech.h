// Speech on the system's side: what the screens say when speech is on. Each
// function turns a code page 866 markup text (or a string list of them) into
// one sentence in UTF-8 and picks its language, then hands both to the
// platform's synthesizer. With speech off each returns at once and does
// nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct LibraryFile;
class Member;

// ---- Call sites ------------------------------------------------------------------

// A card's own text, in the presentation's language: the one the "Languages"
// member of the library gives for the text's name, else the one its letters
// suggest.
void speak_card_text(LibraryFile& library, const char* text_name, const Member& text);
// A translation or help text: in the language on view.
void speak_in_view_language(const Member& lines);
// A text of no known language (the About text): as its letters suggest.
void speak_guessed(const Member& lines);
// The highlighted item of a menu, with the caption of the innermost
// SpeechMenuContext before it when the menu has just opened.
void speak_menu_item(const char* item);

// A menu's surroundings while it runs: a caption said with the first item
// (the question of a dialog, the caption of a menu screen) and, for the
// system's own menus, a fixed language for the items (null: the language on
// view, as the letters allow). Contexts nest with the menus.
class SpeechMenuContext {
 public:
  explicit SpeechMenuContext(const char* caption, const char* language = nullptr);
  ~SpeechMenuContext();
  SpeechMenuContext(const SpeechMenuContext&) = delete;
  SpeechMenuContext& operator=(const SpeechMenuContext&) = delete;

 private:
  friend void speak_menu_item(const char* item);
  std::string caption_;  // empty once said
  const char* language_ = nullptr;
  SpeechMenuContext* outer_ = nullptr;
};

// The platform's F11: "speech on" or "speech off" in the language on view.
void announce_speech_switch(bool on);

// ---- The conversion (for tests) ----------------------------------------------------

// The lines as one sentence in UTF-8: markup colour pairs dropped, the line
// breaks of the markup taken as line ends, blank lines left out, and lines
// joined with a space, or with ". " where a line ends without punctuation
// and the next begins with a capital or a digit. A Latin i or I next to a
// Cyrillic letter is the Ukrainian letter that code page 866 lacks.
std::string speech_sentence(const std::vector<std::string_view>& lines);
// The language its letters suggest: "uk" for Cyrillic with a letter only
// Ukrainian has (є, ї, or the Latin i standing for і), "ru" for other
// Cyrillic, "en" for anything else.
const char* guessed_language(const std::vector<std::string_view>& lines);
// A menu item's language with the language on view (0..3) in mind: Cyrillic
// as its letters say, but Ukrainian when Ukrainian is on view and nothing
// says Russian; Latin in Spanish when Spanish is on view, else English; the
// language on view when there are no letters.
const char* menu_language(std::string_view item, int16_t view_language);
// The voice of a LanguageIndex: "en", "es", "ru", "uk".
const char* view_language_voice(int16_t view_language);
