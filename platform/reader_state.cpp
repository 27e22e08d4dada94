// SPDX-License-Identifier: MIT
#include "platform/reader_state.h"
#include "platform/system.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "platform/output_files.h"
#include "platform/xdg.h"

namespace platform {
namespace {

// Remembers where a reader stopped, and offers to go on from there at the next start.
// recall_reader_state comes first: it turns remembering on, fixes the file's name and loads the
// old values. While the run lasts, the sequence, card and title calls keep the one shared state
// current, and resume_script puts the question at most once. remember_reader_state writes the
// result at the end. Failures to read or write are silent, and the run just goes on without a
// memory.
constexpr size_t kMostStateBytes = 4096;
constexpr size_t kMostValueBytes = 512;
// The question's line: its words and the title's quotes leave the title
// this many characters of the notice's 79.
constexpr size_t kMostTitleCharacters = 79 - 14;
// The first one must exist for a folder to count as a presentation; the others may be missing.
constexpr const char* kLibraries[] = {"present.rpk", "pictures.rpk", "binary.rpk"};

// The last_ fields follow the run and are what gets saved; the offered_ fields keep the previous
// run's values, so cards read meanwhile don't alter the question.
struct ReaderState {
  bool active = false;       // a window's run that remembers
  std::string name;          // the state file's name in the folder
  std::string last_card;     // read in this run, or remembered from the last
  std::string offered_card;  // to offer going on from, once
  std::string resume;        // what the reader chose
  bool asked = false;
  bool resumed = false;  // the reader chose to go on
  // The sequences running, innermost last; the one the last card was read
  // in and the card's title; and those remembered from the last run.
  std::vector<std::string> sequences;
  std::string last_sequence;
  std::string last_title;
  std::string offered_sequence;
  std::string offered_title;
  ViewState offered_place;
  int remembered_sound = -1;  // 0 off, 1 on, -1 not remembered
  bool sound_on = true;       // as the system last set it
};

ReaderState& reader() {
  static ReaderState state;
  return state;
}

// 64-bit FNV-1a.
void mix(uint64_t* hash, std::string_view bytes) {
  for (const char c : bytes) {
    *hash ^= static_cast<uint8_t>(c);
    *hash *= 0x100000001B3u;
  }
}

// Empty when there is no state home; callers then neither read nor write.
std::string state_folder_path() {
  const std::string home = state_home();
  return home.empty() ? std::string() : home + "/rpkview";
}

// The value of the file's line "KEY=VALUE", or empty.
std::string line_value(std::string_view text, std::string_view key) {
  for (size_t at = 0; at < text.size();) {
    // A last line without a newline ends at the text's end.
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    // The '=' must follow the key directly, so "title" does not match a line "titles=x". The first
    // matching line wins.
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=')
      return std::string(line.substr(key.size() + 1));
    at = end + 1;
  }
  return {};
}

// A value kept on one line of the file.
std::string one_line(std::string_view value) {
  // Two values of 512 bytes with their keys and newlines come to 1041 bytes, well within the 4096
  // the file may have when read back.
  std::string line(value.substr(0, kMostValueBytes));
  for (char& c : line) {
    // A line break inside a value would start a new line, which could be read as another key.
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

// The title cut at a word's end (on whole UTF-8 characters), with "...",
// when it is longer than the question's line leaves it.
std::string fitted_title(const std::string& title) {
  std::vector<size_t> starts;  // where each character starts
  for (size_t i = 0; i < title.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character; all others start one.
    if ((static_cast<uint8_t>(title[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  if (starts.size() <= kMostTitleCharacters) return title;
  // 62 characters and three dots make the 65 allowed. The cut is a character's start, so it holds
  // even when no space is found.
  size_t cut = starts[kMostTitleCharacters - 3];
  const size_t space = title.rfind(' ', cut);
  // A space at the very front would leave nothing but the dots.
  if (space != std::string::npos && space > 0) cut = space;
  return title.substr(0, cut) + "...";
}

bool make_folders(const std::string& path) {
  // Makes each parent in turn: "/a/b" gives "/a", then "/a/b". Starting at 1 skips the leading
  // slash, and a folder already there is fine.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!make_directory(part, true) && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

int locale_language(std::string_view locale) {
  // "ru_RU.UTF-8" is cut at the underscore to "ru", which gives 2; "C" has nothing to cut and
  // gives 0.
  const std::string_view code = locale.substr(0, locale.find_first_of("_.@"));
  if (code == "es") return 1;
  if (code == "ru") return 2;
  if (code == "uk") return 3;
  return 0;
}

int environment_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // The first variable that is set and not empty decides, even for a language not known here:
    // LC_ALL=C with LANG=es gives 0.
    if (value != nullptr && *value != 0) return locale_language(value);
  }
  return 0;
}

std::string reader_state_name() {
  const std::string here = real_path(".");
  if (here.empty()) return {};
  uint64_t hash = 0xCBF29CE484222325u;
  mix(&hash, here.c_str());
  for (const char* library : kLibraries) {
    struct stat info {};
    if (stat(library, &info) != 0) {
      // Comparing pointers is enough, as library is a copy of the array's own element.
      if (library == kLibraries[0]) return {};
      continue;
    }
#ifdef _WIN32
    const long long seconds = info.st_mtime;
    const long nanoseconds = 0;
#else
    const long long seconds = info.st_mtim.tv_sec;
    const long nanoseconds = info.st_mtim.tv_nsec;
#endif
    char stamp[96];
    // The newline and the library's name keep the parts apart in the hash, so equal stamps of
    // different libraries count differently.
    std::snprintf(stamp, sizeof stamp, "\n%s %lld %lld.%09ld", library,
                  static_cast<long long>(info.st_size), seconds, nanoseconds);
    mix(&hash, stamp);
  }
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.state", static_cast<unsigned long long>(hash));
  return name;
}

ViewState recall_reader_state(int* language) {
  ReaderState& r = reader();
  r.active = true;
  // Worked out once and used again for saving, so libraries rebuilt during the run don't change
  // where the state goes.
  r.name = reader_state_name();
  const std::string folder = state_folder_path();
  std::string text;
  std::string ignored;
  const bool remembered =
      !r.name.empty() && !folder.empty() &&
      read_small_file(folder + "/" + r.name, kMostStateBytes, &text, &ignored) == SmallFile::kRead;
  const ViewState state = remembered ? parse_view_state(text) : ViewState{};
  // A language already chosen, 0 or more, wins over both the file and the locale.
  if (*language < 0) *language = remembered ? state.language : environment_language();
  // Also the starting value for this run: if no card is read, the old one is saved again.
  r.last_card = state.card;
  r.offered_card = state.card;
  r.last_sequence = r.offered_sequence = line_value(text, "sequence");
  r.last_title = r.offered_title = line_value(text, "title");
  r.offered_place = state;
  // The leading newline asks for the key at the start of a line.
  if (text.find("\nsound=0") != std::string::npos) r.remembered_sound = 0;
  if (text.find("\nsound=1") != std::string::npos) r.remembered_sound = 1;
  return state;
}

void remember_reader_state() {
  const ReaderState& r = reader();
  const std::string folder = state_folder_path();
  if (!r.active || r.name.empty() || folder.empty() || !make_folders(folder)) return;
  OutputFolder out;
  std::string ignored;
  if (!out.open(folder, &ignored)) return;
  ViewState state = view_state();
  // The view's own card gives way to the last one read.
  state.card = r.last_card;
  std::string text = view_state_text(state) + "sound=" + (r.sound_on ? "1" : "0") + "\n";
  if (!r.last_sequence.empty()) text += "sequence=" + one_line(r.last_sequence) + "\n";
  if (!r.last_title.empty()) text += "title=" + one_line(r.last_title) + "\n";
  // The old file is replaced whole, so a failed write leaves the earlier memory in place.
  out.write(r.name, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, &ignored);
}

void note_sound(bool on) {
  reader().sound_on = on;
}

int remembered_sound() {
  return reader().remembered_sound;
}

void note_last_card(const std::string& name) {
  ReaderState& r = reader();
  r.last_card = name;
  // Copied, since the sequence may be left before the state is saved.
  r.last_sequence = r.sequences.empty() ? std::string() : r.sequences.back();
  // The old title belongs to the card before; note_card_title must come after this call to set the
  // new one.
  r.last_title.clear();
}

std::string resume_question(const std::string& card_title) {
  // The fixed words of the first line take 12 + 2 characters, so a title of 65 just fills the 79.
  return "Go on from '" + fitted_title(card_title) + "'?\nEnter: yes, Esc: from the start";
}

std::string resume_script() {
  ReaderState& r = reader();
  // Later calls repeat the first answer, and a no stays empty.
  if (!r.active || r.asked) return r.resume;
  r.asked = true;
  if (r.offered_card.empty()) return {};
  const std::string& title = r.offered_title.empty() ? r.offered_card : r.offered_title;
  if (!backend().ask(resume_question(title))) return {};
  r.resumed = true;
  // With a sequence "s" and a card "c" the script is "s/c", without one just "c".
  r.resume =
      r.offered_sequence.empty() ? r.offered_card : r.offered_sequence + "/" + r.offered_card;
  restore_view_state(r.offered_place);
  return r.resume;
}

bool start_resumes() {
  return reader().resumed;
}

void enter_sequence(const char* name) {
  ReaderState& r = reader();
  // A null name is pushed as an empty one, so that each leave_sequence still matches its enter.
  if (r.active) r.sequences.emplace_back(name != nullptr ? name : "");
}

void leave_sequence() {
  ReaderState& r = reader();
  // A leave without an enter is ignored.
  if (r.active && !r.sequences.empty()) r.sequences.pop_back();
}

void note_card_title(const char* title) {
  ReaderState& r = reader();
  // Null keeps the title noted before.
  if (r.active && title != nullptr) r.last_title = title;
}

void reader_state_reset() {
  reader() = ReaderState{};
}

}  // namespace platform

void platform_note_sound(bool on) {
  platform::note_sound(on);
}

// Passes on -1 when nothing is remembered, so the caller has to choose the setting itself.
int platform_start_sound() {
  return platform::remembered_sound();
}

bool platform_remembers_reader() {
  // True from recall_reader_state until the reset, even if no file was found.
  return platform::reader().active;
}

void platform_enter_sequence(const char* name) {
  platform::enter_sequence(name);
}

void platform_leave_sequence() {
  platform::leave_sequence();
}

void platform_note_card_title(const char* title) {
  platform::note_card_title(title);
}

bool platform_start_resumes() {
  return platform::start_resumes();
}
