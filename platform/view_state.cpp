// SPDX-License-Identifier: MIT
// Where the reader is: the language on view, the card on view and its
// translation and illustration switches, as the system notes them. With
// --view-state=FILE every change is written to FILE (a new file renamed over
// the old one, so a reader of it never sees half of one), which `rpk
// preview` keeps for the next viewer it starts. A viewer that finds the file
// at its start and whose first card is the one the file names sets that
// card's switches again as the reader did: F4, then F5, typed into the
// keyboard buffer one at a time as the card waits for its keys.
#include <algorithm>
#include <array>
#include <deque>
#include <string>

#include "platform/internal.h"
#include "platform/output_files.h"
#include "platform/reader_state.h"

namespace platform {

namespace {

constexpr std::array<const char*, 4> kLanguageCodes = {"en", "es", "ru", "uk"};

constexpr size_t kMostStateBytes = 4096;
constexpr uint16_t kF4 = 0x23E;
constexpr uint16_t kF5 = 0x23F;

ViewState noted;
// What the file said at the start, until the first card comes on view.
ViewState restore;
bool restore_pending = false;
std::deque<uint16_t> restore_keys;

void type_restore_key() {
  if (restore_keys.empty() || !key_buffer_empty()) return;
  push_key(restore_keys.front());
  restore_keys.pop_front();
}

// The file's folder, opened once for the run, and the file's name in it.
OutputFolder state_folder;
std::string state_name;

// A failed write leaves the file before as it was: the state is a
// convenience for the tool that asked for it, never a reason to stop.
void write_state() {
  if (!state_folder.is_open()) return;
  const std::string text = view_state_text(noted);
  std::string ignored;
  state_folder.write(state_name, {reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                     &ignored);
}

void update(const ViewState& next) {
  if (next.language == noted.language && next.card == noted.card &&
      next.translation == noted.translation && next.illustration == noted.illustration) {
    return;
  }
  noted = next;
  write_state();
}

}  // namespace

int view_language_index(std::string_view code) {
  for (size_t i = 0; i < kLanguageCodes.size(); ++i) {
    if (code == kLanguageCodes[i]) return static_cast<int>(i);
  }
  return -1;
}

const char* view_language_code(int language) {
  if (language < 0 || language >= static_cast<int>(kLanguageCodes.size())) return "";
  return kLanguageCodes[static_cast<size_t>(language)];
}

std::string view_state_text(const ViewState& state) {
  return std::string("language=") + view_language_code(state.language) + "\ncard=" + state.card +
         "\ntranslation=" + (state.translation ? "1" : "0") +
         "\nillustration=" + (state.illustration ? "1" : "0") + "\n";
}

ViewState parse_view_state(std::string_view text) {
  ViewState state;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (key == "language") state.language = std::max(0, view_language_index(value));
    if (key == "card") state.card = std::string(value);
    if (key == "translation") state.translation = value == "1";
    if (key == "illustration") state.illustration = value == "1";
  }
  return state;
}

const ViewState& view_state() {
  return noted;
}

void view_state_reset() {
  noted = ViewState{};
  restore = ViewState{};
  restore_pending = false;
  restore_keys.clear();
  state_folder = OutputFolder{};
  state_name.clear();
}

void view_state_load() {
  const std::string& path = options().view_state;
  if (path.empty()) return;
  const size_t slash = path.rfind('/');
  state_name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string ignored;
  if (!state_folder.open(slash == std::string::npos ? "." : path.substr(0, slash), &ignored))
    return;
  std::string text;
  if (read_small_file(path, kMostStateBytes, &text, &ignored) != SmallFile::kRead) return;
  restore_view_state(parse_view_state(text));
}

void restore_view_state(const ViewState& place) {
  restore = place;
  restore_pending = !restore.card.empty() && (restore.translation || restore.illustration);
}
}  // namespace platform

using namespace platform;

void platform_note_language(int language) {
  ViewState next = view_state();
  next.language = language;
  update(next);
}

void platform_note_card(const char* name) {
  if (restore_pending && name != nullptr) {
    restore_pending = false;
    if (restore.card == name) {
      if (restore.translation) restore_keys.push_back(kF4);
      if (restore.illustration) restore_keys.push_back(kF5);
    }
    type_restore_key();
  }
  if (name != nullptr) note_last_card(name);
  ViewState next = view_state();
  next.card = name != nullptr ? name : "";
  next.translation = false;
  next.illustration = false;
  update(next);
}

void platform_note_card_switches(bool translation, bool illustration) {
  ViewState next = view_state();
  next.translation = translation;
  next.illustration = illustration;
  update(next);
  // The card is about to wait for its next key: the next switch to set
  // again, once the one before has been read (the card throws away keys
  // that wait behind the one it reads).
  if (!illustration) type_restore_key();
}
