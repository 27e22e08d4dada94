// SPDX-License-Identifier: MIT
// Speech on the system's side: what the screens say when speech is on. Each
// function turns a code page 866 markup text (or a string list of them) into
// one sentence in UTF-8 and picks its language, then hands both to the
// platform's synthesizer. With speech off each returns at once and does
// nothing else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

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
// The highlighted item (current) of a menu's items (ended by a null), with
// the caption of the innermost SpeechMenuContext before it when the menu has
// just opened.
void speak_menu_item(const char* const* items, int16_t current);

// A screen shown for a while over the one on view (a dialog, an
// illustration): when the scope ends, the screen under it is the one on view
// again (read when speech is switched on). What a dialog says is urgent.
class SpeechScreenScope {
 public:
  enum class Over { kScreen, kDialog };
  explicit SpeechScreenScope(Over over = Over::kScreen);
  ~SpeechScreenScope();
  SpeechScreenScope(const SpeechScreenScope&) = delete;
  SpeechScreenScope& operator=(const SpeechScreenScope&) = delete;

 private:
  struct ScreenBefore;
  std::unique_ptr<ScreenBefore> before_;
};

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
  friend void speak_menu_item(const char* const* items, int16_t current);
  friend void announce_speech_switch(bool on);
  SpeechScreenScope screen_under_;  // on view again when the menu ends
  std::string caption_;
  bool caption_heard_ = false;
  const char* language_ = nullptr;
  SpeechMenuContext* outer_ = nullptr;
};

// ---- Screens without text ----------------------------------------------------------
//
// Each says what the screen is: the presentation's description of it (the
// "Descriptions" member of the library, in the language on view where it has
// one, else in its first), else a fixed phrase in the language on view, and
// what the screen waits for.

// The title waiting for the first key: "<title>. Press any key to begin."
void speak_title(LibraryFile& library);
// A slide waiting for a key: its description or its picture's, else
// "Picture N of M" (its entry in the sequence it runs in), and "Press any
// key to go on."
void speak_slide(LibraryFile& library, const char* picture);
// A card's illustration waiting for a key: its picture's description, else
// "Illustration", and "Press any key to go on."
void speak_illustration(LibraryFile& library, const char* picture);

// The script that run_script runs, while it runs: a slide's description is
// found by its script's name. Scopes nest with the scripts.
class SpeechScriptScope {
 public:
  explicit SpeechScriptScope(const char* name);
  ~SpeechScriptScope();
  SpeechScriptScope(const SpeechScriptScope&) = delete;
  SpeechScriptScope& operator=(const SpeechScriptScope&) = delete;

 private:
  friend const char* running_script();
  friend bool place_in_sequence(int& number, int& count);
  const char* name_;
  SpeechScriptScope* outer_;
};

// The entry (0-based) of a sequence of count entries that the sequence runs:
// a slide run by it is picture index + 1 of count.
class SpeechSequenceEntry {
 public:
  SpeechSequenceEntry(int index, int count);
  ~SpeechSequenceEntry();
  SpeechSequenceEntry(const SpeechSequenceEntry&) = delete;
  SpeechSequenceEntry& operator=(const SpeechSequenceEntry&) = delete;

 private:
  friend bool place_in_sequence(int& number, int& count);
  int index_;
  int count_;
  const SpeechScriptScope* script_;  // the sequence's own script
  SpeechSequenceEntry* outer_;
};

// The platform's F11: "speech on" or "speech off" in the language on view;
// switched on, the screen on view is read after it.
void announce_speech_switch(bool on);

// ---- What the screen on view says (for tests and for the web page) ------------------

using SpokenPart = SpeechText;
// The screen on view as the latest call above said it, or would have said
// it with speech on; its descriptions are read from the library now.
std::vector<SpokenPart> screen_on_view();
// The parts as they are said: neighbours of one language joined into one
// sentence (". " after one that ends without punctuation).
std::vector<SpokenPart> joined_parts(const std::vector<SpokenPart>& parts);

// A description in a "Descriptions" member: lines "KIND NAME LL TEXT" (KIND
// "picture" or "slide", LL the text's language); the line of the language on
// view, else the first of that kind and name. False when there is none.
bool find_description(const std::vector<std::string_view>& lines, std::string_view kind,
                      std::string_view name, std::string_view view_voice, std::string_view& text,
                      std::string_view& language);

// ---- The conversion (for tests) ----------------------------------------------------

// The lines as one sentence in UTF-8: markup colour pairs dropped, the line
// breaks of the markup taken as line ends, blank lines left out, and lines
// joined with a space, or with ". " where a line ends without punctuation
// and the next begins with a capital or a digit. A Latin i or I next to a
// Cyrillic letter is the Ukrainian letter that code page 866 lacks.
std::string speech_sentence(const std::vector<std::string_view>& lines);
// A card's title, which a reader's window offers to go on from: the first
// sentence of its text as speech_sentence makes it (up to its first ". ",
// "! " or "? "), the whole text when it has one sentence.
std::string card_title(const std::vector<std::string_view>& lines);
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
