// SPDX-License-Identifier: MIT
#include "platform/reader_state.h"
#include "platform/system.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/internal.h"
#include "platform/output_files.h"
#include "platform/xdg.h"

namespace platform {
namespace {

constexpr size_t kMostStateBytes = 4096;
constexpr const char* kLibraries[] = {"present.rpk", "pictures.rpk", "binary.rpk"};

struct ReaderState {
  bool active = false;       // a window's run that remembers
  std::string name;          // the state file's name in the folder
  std::string last_card;     // read in this run, or remembered from the last
  std::string offered_card;  // to offer going on from, once
  std::string resume;        // what the reader chose
  bool asked = false;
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

std::string state_folder_path() {
  const std::string home = state_home();
  return home.empty() ? std::string() : home + "/rpkview";
}

bool make_folders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!make_directory(part, true) && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

int locale_language(std::string_view locale) {
  const std::string_view code = locale.substr(0, locale.find_first_of("_.@"));
  if (code == "es") return 1;
  if (code == "ru") return 2;
  if (code == "uk") return 3;
  return 0;
}

int environment_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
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
  r.name = reader_state_name();
  const std::string folder = state_folder_path();
  std::string text;
  std::string ignored;
  const bool remembered =
      !r.name.empty() && !folder.empty() &&
      read_small_file(folder + "/" + r.name, kMostStateBytes, &text, &ignored) == SmallFile::kRead;
  const ViewState state = remembered ? parse_view_state(text) : ViewState{};
  if (*language < 0) *language = remembered ? state.language : environment_language();
  r.last_card = state.card;
  r.offered_card = state.card;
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
  state.card = r.last_card;
  const std::string text = view_state_text(state) + "sound=" + (r.sound_on ? "1" : "0") + "\n";
  out.write(r.name, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, &ignored);
}

void note_sound(bool on) {
  reader().sound_on = on;
}

int remembered_sound() {
  return reader().remembered_sound;
}

void note_last_card(const std::string& name) {
  reader().last_card = name;
}

std::string resume_script() {
  ReaderState& r = reader();
  if (!r.active || r.asked) return r.resume;
  r.asked = true;
  if (r.offered_card.empty()) return {};
  const std::string question =
      "Go on from '" + r.offered_card + "'? Enter: yes, Esc: from the start";
  if (backend().ask(question)) r.resume = r.offered_card;
  return r.resume;
}

void reader_state_reset() {
  reader() = ReaderState{};
}

}  // namespace platform

void platform_note_sound(bool on) {
  platform::note_sound(on);
}

int platform_start_sound() {
  return platform::remembered_sound();
}
