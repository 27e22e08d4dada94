// SPDX-License-Identifier: MIT
// The plan of `rpk shots`: the scripts reached from each main script, read
// with the member layouts the compiler writes, and for each screen the keys
// that bring it to view. A screen that would not come (a picture that is
// not there, a menu without items) gets no shot, so that no shot is taken of
// another screen in its place.
#include "tools/rpk/shot_plan.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "tools/compiler/cp866.h"
#include "tools/compiler/manifest.h"
#include "tools/writer/members.h"

namespace {

// Deeper than the viewer goes: a tree that nests further is not followed.
constexpr int kDeepestScript = 100;

std::string shown(const std::string& cp866_name) {
  return cp866_to_utf8(cp866_name);
}

// A name's letters for a file name: anything but a letter, a digit, "-"
// and "_" becomes "_".
std::string file_letters(const std::string& name) {
  std::string letters;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    letters += byte < 0x80 && (std::isalnum(byte) || c == '-' || c == '_') ? c : '_';
  }
  return letters.empty() ? "_" : letters;
}

class Planner {
 public:
  Planner(const FoundLibraries& found, const MemberSources& sources)
      : found_(found), sources_(sources) {}

  void plan_language(int language) {
    language_ = language;
    suffix_ = std::string(1, kLanguageSuffixes[static_cast<size_t>(language)]);
    visited_.clear();
    in_sequence_.clear();
    card_help_taken_ = false;
    menu_help_taken_ = false;
    plan_title_and_dialogs();
    walk("MAIN" + suffix_, 0);
  }

  ShotPlan take() { return std::move(plan_); }

 private:
  struct SequencePlace {
    std::string sequence;
    std::vector<std::string> entries;
    size_t index = 0;
  };

  const FoundMember* member(LibraryId library, const std::string& name) const {
    return find_member(found_[static_cast<size_t>(library)], name);
  }
  bool has(LibraryId library, const std::string& name) const {
    return !name.empty() && member(library, name) != nullptr;
  }

  // What a script's screens are grouped under: a localized script (one
  // that ends in the language's letter and is there in all four) under its
  // name without the letter, so that its languages stand together.
  std::string group_of(const std::string& name) const {
    if (name.size() < 2 || name.back() != suffix_[0]) return shown(name);
    const std::string base = name.substr(0, name.size() - 1);
    for (const char suffix : kLanguageSuffixes) {
      if (!has(LibraryId::kPresent, base + suffix)) return shown(name);
    }
    return shown(base);
  }

  std::string source_of(const std::string& name, LibraryId library) const {
    const auto found = sources_.find(name);
    return found != sources_.end() ? found->second : library_file_name(library);
  }

  ViewerRun& new_run(const std::string& start) {
    ViewerRun& run = plan_.runs.emplace_back();
    run.language = language_;
    run.start = start;
    return run;
  }

  // A file name of its own for the screen: the language, the group, the
  // variant, and a number when two names come out alike.
  std::string file_for(const std::string& group, const std::string& variant) {
    std::string stem = suffix_ + "-" + file_letters(group);
    if (!variant.empty()) stem += "-" + variant;
    std::string file = stem;
    for (int n = 2; !files_.insert(file).second; ++n)
      file = stem + "-" + std::to_string(n);
    return file;
  }

  // A screen that the run's next picture takes; its name for the picture.
  std::string add_screen(ViewerRun& run, const std::string& group_name, const std::string& group,
                         const std::string& variant, const std::string& what,
                         const std::string& source) {
    ShotScreen screen;
    const std::string stem = file_for(group_name, variant);
    screen.file = stem + ".png";
    screen.group = group;
    screen.what = what;
    screen.language = language_;
    screen.source = source;
    run.screens.push_back(plan_.screens.size());
    plan_.screens.push_back(std::move(screen));
    return stem;
  }

  // A shot of the next screen the run comes to.
  void shot(ViewerRun& run, const std::string& group_name, const std::string& group,
            const std::string& variant, const std::string& what, const std::string& source) {
    run.keys += " shot:" + add_screen(run, group_name, group, variant, what, source);
  }

  void keys(ViewerRun& run, const std::string& words) { run.keys += " " + words; }

  // F1 and the help it opens, closed again by Enter.
  void help_shot(ViewerRun& run, const std::string& help, const std::string& what) {
    const std::string name = help + suffix_;
    keys(run, "F1");
    shot(run, name, "help " + help, "", what, source_of(name, LibraryId::kBinary));
    keys(run, "Enter");
  }

  void plan_title_and_dialogs() {
    ViewerRun& run = new_run("");
    shot(run, "title", "title", "", "the first title, while the presentation loads",
         source_of("title", LibraryId::kPictures));
    shot(run, "titles", "titles", "", "the title that waits for a key",
         source_of("titles", LibraryId::kPictures));
    keys(run, "Alt-F1");
    shot(run, "system-menu", "system menu", "", "Alt-F1", "rpkview");
    help_shot(run, "VertMenu", "F1 in the system menu");
    if (has(LibraryId::kBinary, "About")) {
      keys(run, "a");
      shot(run, "About", "About", "", "Alt-A, or A in the system menu",
           source_of("About", LibraryId::kBinary));
      keys(run, "Enter");
    } else {
      keys(run, "Esc");
    }
    // The exit question over the main script's first screen.
    keys(run, "Alt-X");
    shot(run, "exit-question", "exit question", "", "Alt-X", "rpkview");
    help_shot(run, "HorizMenu", "F1 in the exit question");
    keys(run, "Esc");
  }

  void walk(const std::string& name, int depth) {
    if (depth > kDeepestScript || name.empty() || !visited_.insert(name).second) return;
    const FoundMember* script = member(LibraryId::kPresent, name);
    if (script == nullptr || script->bytes.empty()) return;
    const bool read = [&] {
      switch (script->bytes[0]) {
        case 'l':
          return walk_sequence(name, script->bytes, depth);
        case 'm':
          return plan_menu(name, script->bytes, depth);
        case 'c':
          return plan_card(name, script->bytes);
        case 's':
          return plan_slide(name, script->bytes);
        case 'd':
          return plan_animation(name, script->bytes);
        default:
          return true;  // the viewer runs nothing for it either
      }
    }();
    if (!read) {
      plan_.warnings.push_back("script \"" + shown(name) +
                               "\" is not laid out as rpk build lays out its kind; its screens "
                               "are left out");
    }
  }

  bool walk_sequence(const std::string& name, const std::vector<uint8_t>& bytes, int depth) {
    std::vector<std::string> entries;
    if (!read_sequence_script(bytes, entries)) return false;
    for (size_t i = 0; i < entries.size(); ++i)
      in_sequence_.try_emplace(entries[i], SequencePlace{name, entries, i});
    for (const std::string& entry : entries)
      walk(entry, depth + 1);
    return true;
  }

  bool plan_menu(const std::string& name, const std::vector<uint8_t>& bytes, int depth) {
    MenuScriptSource menu;
    if (!read_menu_script(bytes, menu)) return false;
    // A menu without items never waits for a key: it has no screen.
    const int count = static_cast<int>(menu.items.size());
    if (count > 0) {
      ViewerRun& run = new_run(name);
      const int start = std::clamp<int>(menu.start_index, 0, count - 1);
      for (int k = 0; k < count; ++k) {
        const int item = (start + k) % count;
        if (k > 0) keys(run, "Down");
        shot(run, name, group_of(name), "item" + std::to_string(item + 1),
             "item " + std::to_string(item + 1) + " highlighted",
             source_of(name, LibraryId::kPresent));
      }
      if (!menu_help_taken_) {
        menu_help_taken_ = true;
        help_shot(run, "AllMenu", "F1 on a menu");
      }
    }
    for (const MenuItemSource& item : menu.items)
      walk(item.script, depth + 1);
    return true;
  }

  bool plan_card(const std::string& name, const std::vector<uint8_t>& bytes) {
    CardScriptSource card;
    if (!read_card_script(bytes, card)) return false;
    const std::string source = source_of(name, LibraryId::kPresent);
    ViewerRun& run = new_run(name);
    shot(run, name, group_of(name), "", "the card", source);
    if (has(LibraryId::kPresent, card.text) &&
        has(LibraryId::kPresent, card.translation + suffix_)) {
      keys(run, "F4");
      shot(run, name, group_of(name), "translation", "with its translation (F4)",
           source_of(card.translation + suffix_, LibraryId::kPresent));
    }
    if (has(LibraryId::kPictures, card.illustration)) {
      keys(run, "F5");
      shot(run, name, group_of(name), "illustration", "its illustration (F5)",
           source_of(card.illustration, LibraryId::kPictures));
      keys(run, "Enter");
    }
    if (!card_help_taken_) {
      card_help_taken_ = true;
      help_shot(run, "CardHelp", "F1 on a card");
    }
    return true;
  }

  bool plan_slide(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string picture;
    uint16_t word = 0;
    if (!read_slide_script(bytes, picture, word)) return false;
    if (!has(LibraryId::kPictures, picture)) return true;  // it shows nothing and goes on
    ViewerRun& run = new_run(name);
    shot(run, name, group_of(name), "", "the slide", source_of(picture, LibraryId::kPictures));
    return true;
  }

  // The keys that leave the screen of the script before an animation in
  // its sequence, so that the animation is drawn over it as it is in the
  // presentation; empty when that screen cannot be left by a key.
  std::string leaving_keys(const std::string& name) const {
    const FoundMember* script = member(LibraryId::kPresent, name);
    if (script == nullptr || script->bytes.empty()) return {};
    if (script->bytes[0] == 'c') return "PgDn";
    std::string picture;
    uint16_t word = 0;
    if (script->bytes[0] == 's' && read_slide_script(script->bytes, picture, word) &&
        has(LibraryId::kPictures, picture))
      return "Enter";
    MenuScriptSource menu;
    if (script->bytes[0] != 'm' || !read_menu_script(script->bytes, menu)) return {};
    const int count = static_cast<int>(menu.items.size());
    if (count == 0 || menu.exit_index < 0 || menu.exit_index >= count) return {};
    std::string words;
    const int start = std::clamp<int>(menu.start_index, 0, count - 1);
    for (int moves = (menu.exit_index - start + count) % count; moves > 0; --moves)
      words += "Down ";
    return words + "Enter";
  }

  bool plan_animation(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string frames;
    std::vector<AnimationRecordSource> records;
    if (!read_animation_script(bytes, frames, records)) return false;
    const FoundMember* table = member(LibraryId::kPresent, frames);
    if (table == nullptr || table->items <= 0) return true;  // it draws nothing
    // Each step waits its delay and one tick more.
    uint64_t ticks = 0;
    for (const AnimationRecordSource& record : records)
      ticks +=
          uint64_t(std::max<int>(record.steps, 0)) * (static_cast<uint16_t>(record.delay) + 1u);
    if (ticks == 0) return true;
    std::string start = name;
    std::string leave;
    const auto place = in_sequence_.find(name);
    if (place != in_sequence_.end() && place->second.index > 0) {
      const std::string& before = place->second.entries[place->second.index - 1];
      leave = leaving_keys(before);
      if (!leave.empty()) start = place->second.sequence + "/" + before;
    }
    ViewerRun& run = new_run(start);
    if (!leave.empty()) keys(run, leave);
    // Halfway through, counted from the key that started it (or the start).
    const std::string stem =
        add_screen(run, name, group_of(name), "", "the animation, halfway through",
                   source_of(name, LibraryId::kPresent));
    keys(run, "wait:" + std::to_string(ticks / 2) + " snap:" + stem);
    return true;
  }

  const FoundLibraries& found_;
  const MemberSources& sources_;
  ShotPlan plan_;
  std::set<std::string> files_;
  int language_ = 0;
  std::string suffix_;
  std::set<std::string> visited_;
  std::map<std::string, SequencePlace> in_sequence_;
  bool card_help_taken_ = false;
  bool menu_help_taken_ = false;
};

}  // namespace

std::vector<int> languages_with_main_script(const FoundLibraries& found) {
  std::vector<int> languages;
  for (size_t i = 0; i < kLanguageSuffixes.size(); ++i) {
    const std::string main = std::string("MAIN") + kLanguageSuffixes[i];
    if (find_member(found[static_cast<size_t>(LibraryId::kPresent)], main) != nullptr)
      languages.push_back(static_cast<int>(i));
  }
  return languages;
}

ShotPlan plan_shots(const FoundLibraries& found, const std::vector<int>& languages,
                    const MemberSources& sources) {
  Planner planner(found, sources);
  for (const int language : languages)
    planner.plan_language(language);
  return planner.take();
}
