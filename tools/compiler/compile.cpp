// SPDX-License-Identifier: MIT
// The compiler's passes in order: declare every member, make each one in
// its layout, then check the scripts against what exists and against the
// screen. Here are the passes, the names and references every family
// shares, and the fallback language's copies; each family's members and
// checks are in a file of its own (compile_passes.h lists them).
#include "tools/compiler/compile.h"

#include "tools/compiler/compile_passes.h"

#include <algorithm>
#include <cctype>

#include "tools/writer/members.h"

namespace compiler {

// Turns the manifest into the members of each library, collecting findings along the way instead
// of stopping at the first. Compiler::run drives it: every name goes into declared_ first, so that
// references resolve whatever order the manifest lists things in. The making passes append to
// members_, while require records which names are used, and check_unused later warns about the
// rest. Languages without their own writing have names reserved in copies_ early, and those names
// receive bytes only once the checks have passed. The compilation is filled in at the very end, so
// a failed run leaves it as it was.
const char* type_name(MemberType type) {
  switch (type) {
    case MemberType::kPicture:
      return "picture";
    case MemberType::kBusy:
      return "busy picture";
    case MemberType::kFrameTable:
      return "frame table";
    case MemberType::kTune:
      return "tune";
    case MemberType::kText:
      return "text";
    case MemberType::kFont:
      return "font";
    case MemberType::kScript:
      return "script";
    case MemberType::kRaw:
      return "raw member";
  }
  // Reached only by a value outside the enumeration. The switch has no default label, so a
  // compiler that warns about unhandled enumerators can point here when a MemberType is added.
  return "";
}

// Both corners belong to the rectangle, so x1 == x2 is a valid one-column rectangle, and one that
// ends exactly on kScreenRight and kScreenBottom still passes.
bool rect_on_screen(const Rect& r) {
  return r.x1 >= 0 && r.y1 >= 0 && r.x1 <= r.x2 && r.y1 <= r.y2 && r.x2 <= kScreenRight &&
         r.y2 <= kScreenBottom;
}

std::string rect_text(const Rect& r) {
  return "[" + std::to_string(r.x1) + ", " + std::to_string(r.y1) + ", " + std::to_string(r.x2) +
         ", " + std::to_string(r.y2) + "]";
}

// Expects a rectangle that rect_on_screen refused. Swapped corners are reported first, and
// otherwise only the first side that is out is named: [-2, 0, 700, 10] gives "x1 -2 is left of
// column 0" and says nothing of x2. The last branch blames y2 without testing it, so a valid
// rectangle would get a false message. The limits in the texts are written out and must follow the
// screen constants.
std::string rect_fault(const Rect& r) {
  if (r.x1 > r.x2) {
    return ": the corners are swapped (x1 " + std::to_string(r.x1) + " is right of x2 " +
           std::to_string(r.x2) + ")";
  }
  if (r.y1 > r.y2) {
    return ": the corners are swapped (y1 " + std::to_string(r.y1) + " is below y2 " +
           std::to_string(r.y2) + ")";
  }
  std::string why;
  if (r.x1 < 0)
    why = "x1 " + std::to_string(r.x1) + " is left of column 0";
  else if (r.y1 < 0)
    why = "y1 " + std::to_string(r.y1) + " is above row 0";
  else if (r.x2 > kScreenRight)
    why = "x2 " + std::to_string(r.x2) + " is right of column 639";
  else
    why = "y2 " + std::to_string(r.y2) + " is below row 349";
  return " does not lie on the screen (" + why + ")";
}

std::string size_text(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// The last column is x + width - 1, since x itself is covered: x 600 with width 40 ends on 639 and
// fits, width 50 reaches 649. Both directions can be named in one message. Call it only when at
// least one is past the edge, or the list is empty.
std::string reach_fault(int x, int y, int width, int height) {
  std::vector<std::string> past;
  if (x + width - 1 > kScreenRight)
    past.push_back("x " + std::to_string(x + width - 1) + ", right of column 639");
  if (y + height - 1 > kScreenBottom)
    past.push_back("y " + std::to_string(y + height - 1) + ", below row 349");
  return "reaches " + spoken_list(past);
}

// True unless one rectangle lies wholly beside, above or below the other. Edges are inclusive: one
// ending at x 10 overlaps one starting at x 10, but not one starting at x 11.
bool overlap(const Rect& a, const Rect& b) {
  return !(a.x2 < b.x1 || b.x2 < a.x1 || a.y2 < b.y1 || b.y2 < a.y1);
}

// The language is used as an index without a check. Menus can carry a negative language, so
// callers must test for that before asking for a suffix.
std::string language_suffix(int language) {
  return std::string(1, kLanguageSuffixes[static_cast<size_t>(language)]);
}

std::string main_script_name(int language) {
  return "MAIN" + language_suffix(language);
}

// The label in what also chooses the rules: the raw member label from type_name skips the
// character check but not the length check. Other callers' labels get both.
bool Compiler::valid_name(const std::string& name, const SourcePlace& place,
                          const std::string& what) {
  if (name.empty() || name.size() > kMaxName) {
    error(place, what + " " + quoted(name) + ": a member name has 1 to 25 bytes, this one has " +
                     std::to_string(name.size()));
    return false;
  }
  if (what == type_name(MemberType::kRaw)) return true;  // kept as it was found
  for (char c : name) {
    // Bytes from 0x80 up are refused whether char is signed or not: as negative values they fall
    // below the blank, as positive ones they lie above '~'.
    if (c <= ' ' || c > '~') {
      error(place, what + " " + quoted(name) + ": a member name is written in printable ASCII " +
                       "without blanks");
      return false;
    }
  }
  return true;
}

// Names are unique within a library, across all types, but two libraries may share one. On a clash
// the first declaration stays, so later references are judged by its type and place.
void Compiler::declare(LibraryId library, const std::string& name, MemberType type,
                       const SourcePlace& place) {
  if (!valid_name(name, place, type_name(type))) return;
  auto& names = declared_[static_cast<size_t>(library)];
  const auto [it, inserted] = names.insert({name, {type, place}});
  if (!inserted) {
    error(place, std::string(type_name(type)) + " " + quoted(name) + ": " +
                     library_file_name(library) + " already has a member of that name (the " +
                     type_name(it->second.type) + " of line " +
                     std::to_string(it->second.place.line) + ")");
  }
}

void Compiler::declare_all() {
  for (const PictureDecl& picture : manifest_.pictures)
    declare(LibraryId::kPictures, picture.name, MemberType::kPicture, picture.place);
  for (const SpriteDecl& sprite : manifest_.sprites) {
    declare(sprite.library, sprite.name, sprite.table ? MemberType::kFrameTable : MemberType::kBusy,
            sprite.place);
  }
  for (const TuneDecl& tune : manifest_.tunes)
    declare(LibraryId::kPresent, tune.name, MemberType::kTune, tune.place);
  for (const TextDecl& text : manifest_.texts) {
    if (!text.localized) {
      declare(text.library, text.name, MemberType::kText, text.place);
      continue;
    }
    // A name of 24 bytes still has room for the one-byte suffix, one of 25 does not. Testing here
    // gives one error for the text instead of one for each language.
    if (text.name.size() >= kMaxName) {
      error(text.place, "text " + quoted(text.name) + ": with its language suffix the name " +
                            "would be longer than 25 bytes");
      continue;
    }
    for (int language = 0; language < 4; ++language) {
      const std::string name = text.name + language_suffix(language);
      declare(text.library, name, MemberType::kText, text.place);
      localized_texts_[name] = {text.name, language};
      // The name is declared even for a language that is not written, so references to it resolve.
      // Being in copies_ exempts it from the unused warning, and copy_fallback_members supplies
      // its bytes later.
      if (std::find(manifest_.languages.begin(), manifest_.languages.end(), language) ==
          manifest_.languages.end()) {
        copies_.insert({static_cast<int>(text.library), name});
      }
    }
  }
  for (const FontDecl& font : manifest_.fonts)
    declare(LibraryId::kBinary, font.name, MemberType::kFont, font.place);
  for (const SequenceDecl& s : manifest_.sequences)
    declare(LibraryId::kPresent, s.name, MemberType::kScript, s.place);
  for (const MenuDecl& m : manifest_.menus) {
    declare(LibraryId::kPresent, m.name, MemberType::kScript, m.place);
    // Points into manifest_.menus, so that vector must not grow or be replaced while the map is in
    // use.
    menus_by_name_[m.name] = &m;
    // Only a menu in the first listed language, the fallback, stands in for the missing ones. The
    // negative test passes over menus that belong to no language.
    if (m.language < 0 || m.language != manifest_.languages.front()) continue;
    for (int language : missing_languages()) {
      declare(LibraryId::kPresent, m.base + language_suffix(language), MemberType::kScript,
              m.place);
      copies_.insert({static_cast<int>(LibraryId::kPresent), m.base + language_suffix(language)});
    }
  }
  for (const SlideDecl& s : manifest_.slides)
    declare(LibraryId::kPresent, s.name, MemberType::kScript, s.place);
  for (const CardDecl& c : manifest_.cards)
    declare(LibraryId::kPresent, c.name, MemberType::kScript, c.place);
  for (const AnimationDecl& a : manifest_.animations)
    declare(LibraryId::kPresent, a.name, MemberType::kScript, a.place);
  for (const RawDecl& raw : manifest_.raws)
    declare(raw.library, raw.name, MemberType::kRaw, raw.place);
  // A main script written for the fallback language by its full name (a
  // sequence "MAINe", say) also serves the languages not written.
  auto& present = declared_[static_cast<size_t>(LibraryId::kPresent)];
  const auto main = present.find(main_script_name(manifest_.languages.front()));
  if (main == present.end()) return;
  const Declared fallback = main->second;
  for (int language : missing_languages()) {
    const std::string name = main_script_name(language);
    // The insert succeeds only where the name is still free. If a menu with base "MAIN" has
    // already reserved these names, nothing enters main_copies_, and the member is not copied
    // twice.
    if (present.insert({name, fallback}).second) {
      copies_.insert({static_cast<int>(LibraryId::kPresent), name});
      main_copies_.push_back(name);
    }
  }
}

// Does not consult declared_ or look for duplicates: the caller must have declared the name. The
// bytes are moved in, and order within the library is the order of the calls.
void Compiler::add(LibraryId library, const std::string& name, int16_t kind, int16_t items,
                   std::vector<uint8_t> bytes) {
  members_[static_cast<size_t>(library)].push_back({name, kind, items, std::move(bytes)});
}

// Resolves a reference made by who. A missing name or a wrong type is reported and gives false; a
// raw member is accepted for any type. Needs declare_all to be complete, and note_referred_names
// for good suggestions.
bool Compiler::require(LibraryId library, MemberType type, const NameRef& ref,
                       const std::string& who, const std::string& role) {
  const auto& names = declared_[static_cast<size_t>(library)];
  const auto it = names.find(ref.name);
  if (it == names.end()) {
    std::string hint;
    for (int other = 0; other < kLibraryCount; ++other) {
      if (declared_[static_cast<size_t>(other)].count(ref.name) &&
          other != static_cast<int>(library)) {
        hint = std::string(" (there is one in ") +
               library_file_name(static_cast<LibraryId>(other)) +
               ", where the viewer does not look for it)";
      }
    }
    if (ref.name.size() > kMaxName) hint = " (a member name has at most 25 bytes)";
    if (hint.empty()) {
      // Names that nothing refers to are tried first, since a misspelt reference probably meant
      // one of them. If ROOM1 is referred to elsewhere and ROOM2 is not, a stray ROOM3 is matched
      // against ROOM2 before ROOM1 is considered.
      std::vector<std::string> unreferred;
      std::vector<std::string> candidates;
      for (const auto& [name, declared] : names) {
        if (declared.type != type) continue;
        candidates.push_back(name);
        if (!referred_.count(name)) unreferred.push_back(name);
      }
      std::string best = closest_match(ref.name, unreferred);
      if (best.empty()) best = closest_match(ref.name, candidates);
      if (!best.empty()) {
        hint = " (did you mean \"" + best + "\"?)";
        // The suggested member would otherwise also be reported as never used, a second finding
        // for the same misspelling.
        suggested_.insert({static_cast<int>(library), best});
      }
    }
    error(ref.place, who + ": the " + role + " " + quoted(ref.name) + " is not a " +
                         type_name(type) + " in " + library_file_name(library) + hint);
    return false;
  }
  // Marked before the type is compared, so a reference of the wrong type gives one error and not
  // an unused warning as well.
  mark_used(library, ref.name);
  if (it->second.type != type && it->second.type != MemberType::kRaw) {
    error(ref.place, who + ": the " + role + " " + quoted(ref.name) + " is a " +
                         type_name(it->second.type) + ", not a " + type_name(type));
    return false;
  }
  return true;
}

void Compiler::make_scripts() {
  for (const SequenceDecl& s : manifest_.sequences)
    check_sequence(s);
  for (const MenuDecl& m : manifest_.menus)
    check_menu(m);
  for (const SlideDecl& slide : manifest_.slides) {
    // The result is not needed: the script is made even when the picture is missing, and the
    // recorded error stops run before anything is handed over.
    require(LibraryId::kPictures, MemberType::kPicture, slide.picture,
            "slide " + quoted(slide.name), "picture");
    add(LibraryId::kPresent, slide.name, slide.kind, 0,
        make_slide_script(slide.picture.name, slide.word));
  }
  for (const CardDecl& c : manifest_.cards)
    check_card(c);
  for (const AnimationDecl& a : manifest_.animations)
    check_animation(a);
}

// Must follow every pass that calls require or mark_used, or members still to be referred to would
// be reported. Fonts and raw members are exempt.
void Compiler::check_unused() {
  for (int library = 0; library < kLibraryCount; ++library) {
    for (const auto& [name, declared] : declared_[static_cast<size_t>(library)]) {
      if (declared.type == MemberType::kFont || declared.type == MemberType::kRaw) continue;
      if (used_.count({library, name}) || copies_.count({library, name}) ||
          suggested_.count({library, name})) {
        continue;
      }
      // Lives for one round of the loop, so the language and the pairing of full name with base
      // name apply to this warning alone.
      std::optional<LanguageScope> scope;
      const auto localized = localized_texts_.find(name);
      if (localized != localized_texts_.end()) {
        scope.emplace(
            findings_, localized->second.second,
            std::vector<std::pair<std::string, std::string>>{{name, localized->second.first}});
      }
      const auto menu = menus_by_name_.find(name);
      if (menu != menus_by_name_.end() && menu->second->language >= 0) {
        scope.emplace(findings_, menu->second->language,
                      std::vector<std::pair<std::string, std::string>>{{name, menu->second->base}});
      }
      warning(declared.place,
              std::string(type_name(declared.type)) + " " + quoted(name) + " is never used");
    }
  }
}

// Reads the manifest alone and can therefore run before anything is declared. Names are gathered
// without their library and whether or not they exist; require uses them to rank its suggestions.
void Compiler::note_referred_names() {
  const auto refer = [&](const NameRef& ref) {
    if (!ref.empty()) referred_.insert(ref.name);
  };
  for (const CardDecl& card : manifest_.cards) {
    for (const NameRef* ref :
         {&card.picture, &card.tune, &card.text, &card.illustration, &card.animation}) {
      refer(*ref);
    }
    // A translation is given by its base name, so the name with each language's suffix is
    // recorded, as those are the names declared.
    if (card.translation.empty()) continue;
    for (const char suffix : kLanguageSuffixes)
      referred_.insert(card.translation.name + suffix);
  }
  for (const MenuDecl& menu : manifest_.menus) {
    refer(menu.picture);
    for (const MenuItemDecl& item : menu.items)
      refer(item.script);
  }
  for (const SequenceDecl& sequence : manifest_.sequences) {
    for (const NameRef& script : sequence.scripts)
      refer(script);
  }
  for (const SlideDecl& slide : manifest_.slides)
    refer(slide.picture);
  for (const AnimationDecl& animation : manifest_.animations)
    refer(animation.frames);
}

// Pairs of full name and base name for one language: the given pair first, then every localized
// text of that language. Relies on localized_texts_, which declare_all fills.
std::vector<std::pair<std::string, std::string>> Compiler::localized_names(
    int language, const std::string& name, const std::string& base) const {
  std::vector<std::pair<std::string, std::string>> names = {{name, base}};
  for (const auto& [text, localized] : localized_texts_) {
    if (localized.second == language) names.push_back({text, localized.first});
  }
  return names;
}

// In ascending order: with languages 1 and 3 written, the result is 0 and 2. Empty when all four
// are written.
std::vector<int> Compiler::missing_languages() const {
  std::vector<int> missing;
  for (int language = 0; language < 4; ++language) {
    if (std::find(manifest_.languages.begin(), manifest_.languages.end(), language) ==
        manifest_.languages.end()) {
      missing.push_back(language);
    }
  }
  return missing;
}

// The languages the presentation is not written in get the fallback
// language's members of every localized text and menu, so the viewer finds
// whatever it asks for in any language.
SourcePlace Compiler::declared_place(LibraryId library, const std::string& name) const {
  const auto& names = declared_[static_cast<size_t>(library)];
  const auto it = names.find(name);
  // A name that was never declared is placed at manifest_line(0), so a finding about it still has
  // somewhere to point.
  return it != names.end() ? it->second.place : manifest_line(0);
}

// With only language 0 written, a localized text HELP is made once under suffix 0 and then
// appended again under suffixes 1, 2 and 3. Run it after the making passes, since it copies
// finished members, and before the library limits are checked, so that the copies count.
void Compiler::copy_fallback_members() {
  const std::vector<int> missing = missing_languages();
  if (missing.empty()) return;
  const std::string fallback = language_suffix(manifest_.languages.front());
  // The member made under one name, again under each of names.
  const auto copy = [&](LibraryId library, const std::string& made,
                        const std::vector<std::string>& names) {
    auto& members = members_[static_cast<size_t>(library)];
    const auto source = std::find_if(members.begin(), members.end(),
                                     [&](const MemberSource& m) { return m.name == made; });
    if (source == members.end()) return;
    // A copy, not a reference: the push_back below may reallocate the same vector and leave source
    // dangling.
    const MemberSource original = *source;
    for (const std::string& name : names) {
      MemberSource member = original;
      member.name = name;
      members.push_back(std::move(member));
    }
  };
  const auto in_missing = [&](const std::string& base) {
    std::vector<std::string> names;
    for (const int language : missing)
      names.push_back(base + language_suffix(language));
    return names;
  };
  for (const TextDecl& text : manifest_.texts) {
    if (text.localized) copy(text.library, text.name + fallback, in_missing(text.name));
  }
  for (const MenuDecl& menu : manifest_.menus) {
    if (menu.language >= 0 && menu.language == manifest_.languages.front()) {
      copy(LibraryId::kPresent, menu.base + fallback, in_missing(menu.base));
    }
  }
  copy(LibraryId::kPresent, main_script_name(manifest_.languages.front()), main_copies_);
  const auto names_of = [](const std::vector<int>& languages) {
    std::vector<std::string> names;
    for (const int language : languages)
      names.emplace_back(language_name(language));
    return spoken_list(names);
  };
  const std::string written = names_of(manifest_.languages);
  const std::string copied = names_of(missing);
  findings_.note(manifest_.languages_place, "the presentation is written in " + written +
                                                "; a reader who chooses " + copied + " sees the " +
                                                language_name(manifest_.languages.front()) +
                                                " texts, menus " + "and help");
}

// Errors within a stage are gathered so that one build shows them together; the three error checks
// stop before a stage that needs the previous one sound. The members are moved out at the end, so
// a Compiler serves for one run.
bool Compiler::run(Compilation& compilation) {
  manifest_ = read_manifest(root_, findings_);
  uint8_t written_in = 0;
  for (const int language : manifest_.languages)
    written_in = static_cast<uint8_t>(written_in | (1u << language));
  findings_.set_presentation_languages(written_in);
  if (findings_.error_count() > 0) return false;
  note_referred_names();
  declare_all();
  make_pictures();
  make_sprites();
  make_tunes();
  make_texts();
  make_languages();
  make_descriptions();
  make_fonts();
  make_raws();
  // Set only now, so the making passes above run before the manifest's as_found takes effect, and
  // the script and later checks run after it.
  checks_advisory_ = manifest_.as_found;
  make_scripts();
  check_fixed_members();
  check_unused();
  if (findings_.error_count() > 0) return false;
  copy_fallback_members();
  check_library_limits();
  if (findings_.error_count() > 0) return false;
  compilation.libraries = std::move(members_);
  compilation.stored = std::move(stored_);
  return true;
}

}  // namespace compiler

// The width of the widest line, counted in bytes. For "@1AB\C" the colour pair takes no cell, AB
// makes 2, the backslash ends the line and C makes 1, so the result is 2.
int markup_cells(const std::string& line) {
  int widest = 0;
  int cells = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '@') {
      ++i;  // the colour code is consumed with it
    } else if (c == '\n' || c == '\r' || c == '\\') {
      widest = std::max(widest, cells);
      cells = 0;
    } else {
      ++cells;
    }
  }
  // The last line has no break after it and is compared here.
  return std::max(widest, cells);
}

// Starts at one, so empty text is one line, and a break at the very end opens another: "A\B\"
// gives 3. The character after '@' is skipped just as in markup_cells, so a break character used
// as a colour code is not counted; the two must keep the same rule.
int markup_lines(const std::string& text) {
  int lines = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '@') {
      ++i;
    } else if (text[i] == '\n' || text[i] == '\r' || text[i] == '\\') {
      ++lines;
    }
  }
  return lines;
}

bool compile_presentation(const std::string& source_root, Findings& findings,
                          Compilation& compilation) {
  return compiler::Compiler(source_root, findings).run(compilation);
}

// The encoder is passed on by address and needs to live only for this call. One from
// BuildCache::member_encoder also holds a pointer to its cache, which must outlive it.
bool compile_presentation(const std::string& source_root, Findings& findings,
                          Compilation& compilation, const MemberEncoder& encode) {
  return compiler::Compiler(source_root, findings, &encode).run(compilation);
}
