// SPDX-License-Identifier: MIT
// What the screens say: the texts on view, read from the same members the
// screens draw, made into sentences in UTF-8 and handed to the platform's
// synthesizer in their language.
#include "speech/speech.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

#include "input/input.h"
#include "library/library.h"
#include "platform/platform.h"

namespace {

// The member in which the presentation compiler records the languages of
// the card texts: lines "NAME=xx", and "*=xx" for the presentation itself.
constexpr const char* kLanguagesMember = "Languages";
constexpr size_t kLongestLine = 1000;

constexpr std::array<const char*, 4> kVoices{"en", "es", "ru", "uk"};

// Code page 866 from 80h on, as Unicode; 0 for the box-drawing characters
// and symbols, which are not read.
constexpr std::array<char16_t, 128> kUpperHalf = [] {
  std::array<char16_t, 128> table{};
  for (int i = 0; i < 48; ++i)
    table[static_cast<size_t>(i)] = static_cast<char16_t>(0x0410 + i);  // А..п
  for (int i = 0; i < 16; ++i)
    table[static_cast<size_t>(0x60 + i)] = static_cast<char16_t>(0x0440 + i);  // р..я
  const char16_t rest[8] = {0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E};
  for (int i = 0; i < 8; ++i)
    table[static_cast<size_t>(0x70 + i)] = rest[i];  // Ё ё Є є Ї ї Ў ў
  table[0x7C] = 0x2116;                              // №
  return table;
}();

bool cyrillic(uint8_t byte) {
  return byte >= 0x80 && kUpperHalf[byte - 0x80] != 0 && byte != 0xFC;
}

bool ukrainian_only(uint8_t byte) {
  return byte >= 0xF2 && byte <= 0xF5;  // Є є Ї ї
}

bool russian_only(uint8_t byte) {
  // Ъ Ы Э ъ ы э Ё ё
  return byte == 0x9A || byte == 0x9B || byte == 0x9D || byte == 0xEA || byte == 0xEB ||
         byte == 0xED || byte == 0xF0 || byte == 0xF1;
}

bool latin_letter(uint8_t byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

// A Latin i or I that stands for the Ukrainian letter: one next to a
// Cyrillic letter, or a word of its own (the Ukrainian "and") whose nearest
// letter on either side is Cyrillic.
bool ukrainian_i(std::string_view text, size_t at) {
  const auto byte = static_cast<uint8_t>(text[at]);
  if (byte != 'i' && byte != 'I') return false;
  const auto letter = [](uint8_t b) { return latin_letter(b) || cyrillic(b); };
  const uint8_t before = at > 0 ? static_cast<uint8_t>(text[at - 1]) : 0;
  const uint8_t after = at + 1 < text.size() ? static_cast<uint8_t>(text[at + 1]) : 0;
  if (cyrillic(before) || cyrillic(after)) return true;
  if (letter(before) || letter(after)) return false;
  bool cyrillic_near = false;
  for (size_t i = at; i-- > 0;) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (!letter(b)) continue;
    cyrillic_near = cyrillic(b);
    break;
  }
  for (size_t i = at + 1; i < text.size() && !cyrillic_near; ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (!letter(b)) continue;
    cyrillic_near = cyrillic(b);
    break;
  }
  return cyrillic_near;
}

bool starts_sentence(uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
         (byte >= 0x80 && byte <= 0x9F) || byte == 0xF0 || byte == 0xF2 || byte == 0xF4 ||
         byte == 0xF6;
}

bool ends_clause(uint8_t byte) {
  return std::strchr(".!?:;,-", byte) != nullptr && byte != 0;
}

void append_utf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

// The visible characters of a markup text, split at its line breaks; every
// byte that is not read aloud becomes a space.
void visible_lines(std::string_view markup, std::vector<std::string>& out) {
  out.emplace_back();
  for (size_t i = 0; i < markup.size(); ++i) {
    const auto byte = static_cast<uint8_t>(markup[i]);
    if (byte == '@') {
      ++i;  // the colour code goes with it
    } else if (byte == '\n' || byte == '\r' || byte == '\\') {
      out.emplace_back();
    } else if (byte < 0x20 || (byte >= 0x80 && kUpperHalf[byte - 0x80] == 0)) {
      out.back() += ' ';
    } else {
      out.back() += static_cast<char>(byte);
    }
  }
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  return text;
}

// One line in UTF-8, runs of spaces made one.
void append_line(std::string& out, std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<uint8_t>(line[i]);
    if (byte == ' ' && i > 0 && line[i - 1] == ' ') continue;
    if (ukrainian_i(line, i)) {
      append_utf8(out, byte == 'i' ? 0x0456 : 0x0406);  // і І
    } else if (byte >= 0x80) {
      append_utf8(out, kUpperHalf[byte - 0x80]);
    } else {
      out += static_cast<char>(byte);
    }
  }
}

struct Letters {
  bool cyrillic = false;
  bool latin = false;
  bool ukrainian = false;
  bool russian = false;
};

Letters letters_of(std::string_view text, Letters found = {}) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte == '@') {
      ++i;
      continue;
    }
    if (cyrillic(byte)) found.cyrillic = true;
    if (latin_letter(byte)) found.latin = true;
    if (ukrainian_only(byte)) found.ukrainian = true;
    if (russian_only(byte)) found.russian = true;
    if (ukrainian_i(text, i)) found.ukrainian = true;
  }
  return found;
}

// The fixed phrases of the screens without text, in the four languages.
enum class Phrase { kBegin, kGoOn, kPicture, kIllustration, kSwitchOff };
constexpr std::array<std::array<const char*, 5>, 4> kPhrases{{
    {"Press any key to begin.", "Press any key to go on.", "Picture %d of %d.", "Illustration.",
     "Press F11 to switch speech off."},
    {"Pulse cualquier tecla para empezar.", "Pulse cualquier tecla para continuar.",
     "Imagen %d de %d.", "Ilustración.", "Pulse F11 para desactivar la voz."},
    {"Нажмите любую клавишу, чтобы начать.", "Нажмите любую клавишу, чтобы продолжить.",
     "Картинка %d из %d.", "Иллюстрация.", "Нажмите F11, чтобы выключить речь."},
    {"Натисніть будь-яку клавішу, щоб почати.", "Натисніть будь-яку клавішу, щоб продовжити.",
     "Зображення %d з %d.", "Ілюстрація.", "Натисніть F11, щоб вимкнути мовлення."},
}};

SpokenPart phrase(Phrase which, int number = 0, int count = 0) {
  const int16_t view = language_index();
  const size_t row = view >= 0 && view < 4 ? static_cast<size_t>(view) : 0;
  char text[128];
  std::snprintf(text, sizeof text, kPhrases[row][static_cast<size_t>(which)], number, count);
  return {text, view_language_voice(view)};
}

SpokenPart start_hint() {
  return phrase(Phrase::kSwitchOff);
}

// The lines of a string list member, each bounded by the member's end.
std::vector<std::string_view> member_lines(const Member& member) {
  std::vector<std::string_view> lines;
  for (int i = 0; i < member.item_count(); ++i) {
    const std::span<const uint8_t> bytes = member.item_bytes(i);
    if (bytes.empty()) continue;  // an item that designates nothing
    const auto* start = reinterpret_cast<const char*>(bytes.data());
    lines.emplace_back(start, strnlen(start, std::min(bytes.size(), kLongestLine)));
  }
  return lines;
}

// The screen on view: what it is made of, kept whether speech is on or not,
// so that switching speech on can read it. Its sentences (screen_parts) read
// members of the library, which is done only when they are said.
struct Screen {
  enum class Kind { kNone, kLines, kCardText, kMenu, kTitle, kSlide, kIllustration };
  Kind kind = Kind::kNone;
  LibraryFile* library = nullptr;
  std::vector<std::string> lines;  // a text's lines; a menu's items
  std::string language;            // of the lines; a menu's fixed language, or empty
  std::string name;                // a card text's name; a slide's script
  std::string picture;             // a slide's or an illustration's
  std::string caption;             // a menu's
  int current = 0;                 // a menu's highlighted item
  bool placed = false;             // a slide in a sequence: picture number of count
  int number = 0;
  int count = 0;
  bool about = false;  // lines of the About window
};
Screen screen;
// Dialogs open over the screen: what they say is urgent.
int dialogs_open = 0;

// What the screen says, whole; and its text as a page shows it (a menu's
// every item). Defined with the screens without text below.
std::vector<SpokenPart> screen_parts(const Screen& on_view);
std::vector<SpokenPart> screen_text(const Screen& on_view);

// A page that shows the screen's text (the web page's live region and text
// view) gets what is said now and the screen's text.
void publish(const std::vector<SpokenPart>& said) {
  if (!platform_shows_screen_text()) return;
  platform_show_screen_text(joined_parts(said), screen_text(screen), dialogs_open > 0,
                            view_language_voice(language_index()));
}

void say_parts(const std::vector<SpokenPart>& parts) {
  std::vector<SpokenPart> said = joined_parts(parts);
  if (said.empty()) {
    speech_stop();
    return;
  }
  if (speech_take_start_hint()) said.insert(said.begin(), start_hint());
  speech_say_parts(joined_parts(said));
}

// What the window's title calls the screen.
const char* kind_name(const Screen& on_view) {
  switch (on_view.kind) {
    case Screen::Kind::kTitle:
      return "title";
    case Screen::Kind::kSlide:
      return "slide";
    case Screen::Kind::kIllustration:
      return "illustration";
    case Screen::Kind::kCardText:
      return "card";
    case Screen::Kind::kMenu:
      return "menu";
    case Screen::Kind::kLines:
      // Over the screen: help; else the translation a card shows alone.
      return on_view.about ? "About" : dialogs_open > 0 ? "help" : "card";
    case Screen::Kind::kNone:
      break;
  }
  return nullptr;
}

// The screen is now this one; said at once when speech is on (what is said
// now may be less than the whole: a menu's caption once).
void show_screen(Screen on_view, const std::vector<SpokenPart>* now = nullptr) {
  screen = std::move(on_view);
  platform_note_screen_kind(kind_name(screen));
  if (!speech_on() && !platform_shows_screen_text()) return;
  const std::vector<SpokenPart> said = now != nullptr ? *now : screen_parts(screen);
  if (speech_on()) say_parts(said);
  publish(said);
}

std::string name_of(const char* name) {
  return name != nullptr ? std::string(name, strnlen(name, kLongestLine)) : std::string();
}

std::vector<std::string> copied(const std::vector<std::string_view>& lines) {
  return {lines.begin(), lines.end()};
}

std::vector<SpokenPart> sentence_parts(const std::vector<std::string>& lines,
                                       const std::string& language) {
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  return {{speech_sentence(views), language}};
}

void say(const std::vector<std::string_view>& lines, const char* language, bool about = false) {
  Screen text;
  text.kind = Screen::Kind::kLines;
  text.about = about;
  text.lines = copied(lines);
  text.language = language;
  show_screen(std::move(text));
}

// The language the "Languages" member gives for the text, or null.
const char* recorded_language(LibraryFile& library, const char* text_name) {
  Member languages;
  if (load_member(library, kLanguagesMember, languages) != kLibraryOk) return nullptr;
  const char* found = nullptr;
  for (const std::string_view line : member_lines(languages)) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, equals);
    const std::string_view code = line.substr(equals + 1);
    for (const char* voice : kVoices) {
      if (code != voice) continue;
      if (text_name != nullptr && name == text_name) return voice;
      if (name == "*") found = voice;
    }
  }
  return found;
}

SpeechMenuContext* innermost_context = nullptr;

}  // namespace

struct SpeechScreenScope::ScreenBefore {
  Screen screen;
  bool dialog = false;
};

SpeechScreenScope::SpeechScreenScope(Over over)
    : before_(std::make_unique<ScreenBefore>(ScreenBefore{screen, over == Over::kDialog})) {
  if (before_->dialog) ++dialogs_open;
}

SpeechScreenScope::~SpeechScreenScope() {
  screen = std::move(before_->screen);
  if (before_->dialog) --dialogs_open;
  platform_note_screen_kind(kind_name(screen));
  publish({});
}

const char* view_language_voice(int16_t view_language) {
  return view_language >= 0 && view_language < 4 ? kVoices[static_cast<size_t>(view_language)]
                                                 : kVoices[0];
}

std::string speech_sentence(const std::vector<std::string_view>& lines) {
  std::vector<std::string> split;
  for (const std::string_view markup : lines)
    visible_lines(markup, split);
  std::string out;
  uint8_t last = 0;
  for (const std::string& text : split) {
    const std::string_view line = trimmed(text);
    if (line.empty()) continue;
    if (!out.empty()) {
      const bool new_sentence =
          !ends_clause(last) && starts_sentence(static_cast<uint8_t>(line[0]));
      out += new_sentence ? ". " : " ";
    }
    append_line(out, line);
    last = static_cast<uint8_t>(line.back());
  }
  return out;
}

std::string card_title(const std::vector<std::string_view>& lines) {
  const std::string sentence = speech_sentence(lines);
  for (size_t i = 0; i + 1 < sentence.size(); ++i) {
    const char c = sentence[i];
    if ((c == '.' || c == '!' || c == '?') && sentence[i + 1] == ' ')
      return sentence.substr(0, i + 1);
  }
  return sentence;
}

const char* guessed_language(const std::vector<std::string_view>& lines) {
  Letters found;
  for (const std::string_view line : lines)
    found = letters_of(line, found);
  if (!found.cyrillic) return "en";
  return found.ukrainian ? "uk" : "ru";
}

const char* menu_language(std::string_view item, int16_t view_language) {
  const Letters found = letters_of(item);
  const char* view = view_language_voice(view_language);
  if (found.cyrillic) {
    if (found.ukrainian) return "uk";
    if (found.russian) return "ru";
    return std::strcmp(view, "uk") == 0 ? "uk" : "ru";
  }
  if (found.latin) return std::strcmp(view, "es") == 0 ? "es" : "en";
  return view;
}

void speak_card_text(LibraryFile& library, const char* text_name, const Member& text) {
  // The language is looked up when the text is said.
  Screen card;
  card.kind = Screen::Kind::kCardText;
  card.library = &library;
  card.name = name_of(text_name);
  card.lines = copied(member_lines(text));
  if (platform_remembers_reader()) platform_note_card_title(card_title(member_lines(text)).c_str());
  show_screen(std::move(card));
}

void speak_in_view_language(const Member& lines) {
  say(member_lines(lines), view_language_voice(language_index()));
}

void speak_guessed(const Member& lines) {
  const std::vector<std::string_view> text = member_lines(lines);
  say(text, guessed_language(text), true);
}

void speak_menu_item(const char* const* items, int16_t current) {
  if (items == nullptr || current < 0 || items[current] == nullptr) return;
  SpeechMenuContext* context = innermost_context;
  Screen menu;
  menu.kind = Screen::Kind::kMenu;
  for (int i = 0; items[i] != nullptr && i < 64; ++i)
    menu.lines.emplace_back(items[i], strnlen(items[i], kLongestLine));
  menu.current = std::min<int>(current, static_cast<int>(menu.lines.size()) - 1);
  if (context != nullptr && context->language_ != nullptr) menu.language = context->language_;
  if (context != nullptr) menu.caption = context->caption_;
  // The caption is said with the first item said; read again, the screen
  // says both.
  const bool caption_heard = context == nullptr || context->caption_heard_;
  Screen item_alone = menu;
  item_alone.caption.clear();
  const std::vector<SpokenPart> now = screen_parts(caption_heard ? item_alone : menu);
  show_screen(std::move(menu), &now);
  if (context != nullptr) context->caption_heard_ = true;
}

SpeechMenuContext::SpeechMenuContext(const char* caption, const char* language)
    : screen_under_(language != nullptr ? SpeechScreenScope::Over::kDialog
                                        : SpeechScreenScope::Over::kScreen),
      language_(language),
      outer_(innermost_context) {
  if (caption != nullptr) caption_.assign(caption, strnlen(caption, kLongestLine));
  innermost_context = this;
}

SpeechMenuContext::~SpeechMenuContext() {
  innermost_context = outer_;
}

void announce_speech_switch(bool on) {
  static constexpr std::array<std::array<const char*, 2>, 4> kSwitched{{
      {"speech off", "speech on"},
      {"voz desactivada", "voz activada"},
      {"речь выключена", "речь включена"},
      {"мовлення вимкнено", "мовлення увімкнено"},
  }};
  const int16_t view = language_index();
  const size_t row = view >= 0 && view < 4 ? static_cast<size_t>(view) : 0;
  std::vector<SpokenPart> parts = {{kSwitched[row][on ? 1 : 0], view_language_voice(view)}};
  if (on) {
    for (SpokenPart& part : screen_on_view())
      parts.push_back(std::move(part));
    if (innermost_context != nullptr) innermost_context->caption_heard_ = true;
  }
  speech_say_parts(joined_parts(parts));
  if (on) publish({});
}

// ---- Screens without text ----------------------------------------------------------

const char* running_script();
bool place_in_sequence(int& number, int& count);

namespace {

constexpr const char* kDescriptionsMember = "Descriptions";

SpeechScriptScope* innermost_script = nullptr;
SpeechSequenceEntry* innermost_entry = nullptr;

// The description of a kind and name in the language on view, or none.
std::optional<SpokenPart> described(LibraryFile& library, std::string_view kind,
                                    std::string_view name) {
  Member member;
  if (name.empty() || load_member(library, kDescriptionsMember, member) != kLibraryOk) {
    return std::nullopt;
  }
  std::string_view text;
  std::string_view language;
  if (!find_description(member_lines(member), kind, name, view_language_voice(language_index()),
                        text, language)) {
    return std::nullopt;
  }
  const std::string sentence = speech_sentence({text});
  if (sentence.empty()) return std::nullopt;
  return SpokenPart{sentence, std::string(language)};
}

}  // namespace

const char* running_script() {
  return innermost_script != nullptr ? innermost_script->name_ : nullptr;
}

// The slide's entry in the sequence that runs it (directly, not through a
// menu or a sequence below it).
bool place_in_sequence(int& number, int& count) {
  const SpeechSequenceEntry* entry = innermost_entry;
  if (entry == nullptr || innermost_script == nullptr ||
      innermost_script->outer_ != entry->script_) {
    return false;
  }
  number = entry->index_ + 1;
  count = entry->count_;
  return true;
}

SpeechScriptScope::SpeechScriptScope(const char* name) : name_(name), outer_(innermost_script) {
  innermost_script = this;
}

SpeechScriptScope::~SpeechScriptScope() {
  innermost_script = outer_;
}

SpeechSequenceEntry::SpeechSequenceEntry(int index, int count)
    : index_(index), count_(count), script_(innermost_script), outer_(innermost_entry) {
  innermost_entry = this;
}

SpeechSequenceEntry::~SpeechSequenceEntry() {
  innermost_entry = outer_;
}

void speak_title(LibraryFile& library) {
  Screen title;
  title.kind = Screen::Kind::kTitle;
  title.library = &library;
  show_screen(std::move(title));
}

void speak_slide(LibraryFile& library, const char* picture) {
  Screen slide;
  slide.kind = Screen::Kind::kSlide;
  slide.library = &library;
  slide.name = name_of(running_script());
  slide.picture = name_of(picture);
  slide.placed = place_in_sequence(slide.number, slide.count);
  show_screen(std::move(slide));
}

void speak_illustration(LibraryFile& library, const char* picture) {
  Screen illustration;
  illustration.kind = Screen::Kind::kIllustration;
  illustration.library = &library;
  illustration.picture = name_of(picture);
  show_screen(std::move(illustration));
}

namespace {

// A menu item's language: the menu's own, else as its letters suggest.
std::string item_language(const Screen& menu, const std::string& item) {
  return !menu.language.empty() ? menu.language : menu_language(item, language_index());
}

std::vector<SpokenPart> screen_parts(const Screen& on_view) {
  switch (on_view.kind) {
    case Screen::Kind::kNone:
      return {};
    case Screen::Kind::kLines:
      return sentence_parts(on_view.lines, on_view.language);
    case Screen::Kind::kCardText: {
      const std::vector<std::string_view> views(on_view.lines.begin(), on_view.lines.end());
      const char* language = recorded_language(
          *on_view.library, on_view.name.empty() ? nullptr : on_view.name.c_str());
      return sentence_parts(on_view.lines,
                            language != nullptr ? language : guessed_language(views));
    }
    case Screen::Kind::kMenu: {
      if (on_view.lines.empty()) return {};
      const std::string& item = on_view.lines[static_cast<size_t>(on_view.current)];
      std::vector<std::string> lines;
      if (!on_view.caption.empty()) lines.push_back(on_view.caption);
      lines.push_back(item);
      return sentence_parts(lines, item_language(on_view, item));
    }
    case Screen::Kind::kTitle: {
      std::vector<SpokenPart> parts;
      std::optional<SpokenPart> title = described(*on_view.library, "picture", "titles");
      if (!title) title = described(*on_view.library, "picture", "title");
      if (title) parts.push_back(*title);
      parts.push_back(phrase(Phrase::kBegin));
      return parts;
    }
    case Screen::Kind::kSlide: {
      std::optional<SpokenPart> what = described(*on_view.library, "slide", on_view.name);
      if (!what) what = described(*on_view.library, "picture", on_view.picture);
      if (!what) {
        what = on_view.placed ? phrase(Phrase::kPicture, on_view.number, on_view.count)
                              : phrase(Phrase::kPicture, 1, 1);
      }
      return {*what, phrase(Phrase::kGoOn)};
    }
    case Screen::Kind::kIllustration: {
      std::optional<SpokenPart> what = described(*on_view.library, "picture", on_view.picture);
      if (!what) what = phrase(Phrase::kIllustration);
      return {*what, phrase(Phrase::kGoOn)};
    }
  }
  return {};
}

std::vector<SpokenPart> screen_text(const Screen& on_view) {
  if (on_view.kind != Screen::Kind::kMenu) return screen_parts(on_view);
  std::vector<SpokenPart> out;
  const std::string caption_language =
      on_view.lines.empty()
          ? item_language(on_view, on_view.caption)
          : item_language(on_view, on_view.lines[static_cast<size_t>(on_view.current)]);
  if (!on_view.caption.empty())
    out.push_back(sentence_parts({on_view.caption}, caption_language).front());
  for (const std::string& item : on_view.lines)
    out.push_back(sentence_parts({item}, item_language(on_view, item)).front());
  return out;
}

}  // namespace

// ---- What the screen on view says --------------------------------------------------

std::vector<SpokenPart> screen_on_view() {
  return screen_parts(screen);
}

std::vector<SpokenPart> joined_parts(const std::vector<SpokenPart>& parts) {
  std::vector<SpokenPart> joined;
  for (const SpokenPart& part : parts) {
    if (part.text.empty()) continue;
    if (joined.empty() || joined.back().language != part.language) {
      joined.push_back(part);
      continue;
    }
    std::string& text = joined.back().text;
    if (!ends_clause(static_cast<uint8_t>(text.back()))) text += '.';
    text += ' ' + part.text;
  }
  return joined;
}

bool find_description(const std::vector<std::string_view>& lines, std::string_view kind,
                      std::string_view name, std::string_view view_voice, std::string_view& text,
                      std::string_view& language) {
  bool found = false;
  if (name.empty()) return false;
  for (const std::string_view line : lines) {
    // KIND NAME LL TEXT
    const size_t name_at = line.find(' ');
    if (name_at == std::string_view::npos || line.substr(0, name_at) != kind) continue;
    const size_t code_at = line.find(' ', name_at + 1);
    if (code_at == std::string_view::npos ||
        line.substr(name_at + 1, code_at - name_at - 1) != name)
      continue;
    const std::string_view code = line.substr(code_at + 1, 2);
    if (line.size() < code_at + 4 || line[code_at + 3] != ' ' ||
        std::find(kVoices.begin(), kVoices.end(), code) == kVoices.end()) {
      continue;
    }
    if (found && code != view_voice) continue;
    text = line.substr(code_at + 4);
    language = code;
    found = true;
    if (code == view_voice) return true;
  }
  return found;
}
