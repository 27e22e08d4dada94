// SPDX-License-Identifier: MIT
// The compiler's passes: declare every member, make each one in its layout,
// then check the scripts against what exists and against the screen.
#include "tools/compiler/compile.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "library/library.h"
#include "tools/compiler/contrast.h"
#include "tools/compiler/images.h"
#include "tools/compiler/parallel.h"
#include "tools/compiler/psf.h"
#include "tools/compiler/tune_notation.h"
#include "tools/writer/members.h"
#include "tools/writer/source_file.h"

namespace {

// A file named from the root on, or on Windows from a drive or a share, is
// taken as it stands.
bool is_absolute_path(const std::string& file) {
#ifdef _WIN32
  const bool drive = file.size() > 2 && std::isalpha(static_cast<unsigned char>(file[0])) &&
                     file[1] == ':' && (file[2] == '\\' || file[2] == '/');
  if (drive || file.rfind("\\\\", 0) == 0) return true;
#endif
  return !file.empty() && file[0] == '/';
}

constexpr int kMaxName = 25;
constexpr int kMaxCardRecords = 50;
constexpr int kFrameListEntries = 21;
constexpr int kCellWidth = 8;
constexpr int kFontHeight = 14;  // the viewer draws everything with the 8 x 14 font
// The viewer takes a tune's note count from the low 16 bits of its size (a
// card's as a signed number): a tune of 32768 bytes or more plays wrongly.
constexpr size_t kMostTuneBytes = 32767;
constexpr int kScreenRight = kScreenWidth - 1;
constexpr int kScreenBottom = kScreenHeight - 1;
constexpr int kBusyX = 310;
constexpr int kBusyY = 160;
// The help window's inside: text starts one cell in from 112, 56 and must stay
// within the inner frame at 538, 316.
constexpr int kHelpCells = (538 - 120) / kCellWidth;
constexpr int kHelpLines = (316 - 70) / kFontHeight;

// kRaw: a member stored as a file holds it, which serves wherever a name
// is asked for.
enum class MemberType { kPicture, kBusy, kFrameTable, kTune, kText, kFont, kScript, kRaw };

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
  return "";
}

// Why a table of items whose last ones begin beyond the table's reach
// cannot be stored.
std::string beyond_table_reach(size_t items, const char* noun, size_t bytes) {
  return std::to_string(items) + " " + noun + " take " + std::to_string(bytes) +
         " bytes with their table, but a table reaches only items that begin in its first " +
         std::to_string(kTableReach) + " bytes (1 MiB)";
}

struct Declared {
  MemberType type = MemberType::kScript;
  SourcePlace place;
};

struct FrameSize {
  int width = 0;
  int height = 0;
};

struct TextInfo {
  std::vector<std::string> lines;         // code page 866 markup
  std::vector<std::string> source_lines;  // as written (UTF-8), for columns
  std::string file;                       // relative to the source tree
};

// The 1-based column (in characters) of the source line at which its
// visible cell number `cell` (0-based) is written: colour pairs take no
// cell, a \x{HH} escape one; 0 when the line has no such cell.
int column_of_cell(const std::string& source, int cell) {
  int column = 1;
  int cells = 0;
  for (size_t i = 0; i < source.size();) {
    const auto length_at = [&](size_t at) {
      const auto byte = static_cast<unsigned char>(source[at]);
      return byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    };
    if (source[i] == '@') {
      i += 1;
      if (i < source.size()) i += static_cast<size_t>(length_at(i));
      column += 2;
      continue;
    }
    if (source[i] == '\\' || source[i] == '\n' || source[i] == '\r') {
      // a line break inside the line: the cells start again
      ++i;
      ++column;
      cells = 0;
      continue;
    }
    if (cells == cell) return column;
    const bool escape =
        source.compare(i, 3, "\\x{") == 0 && i + 6 <= source.size() && source[i + 5] == '}';
    const size_t step = escape ? 6 : static_cast<size_t>(length_at(i));
    column += escape ? 6 : 1;
    i += step;
    ++cells;
  }
  return 0;
}

// "the text is drawn in light grey on the About window's light grey, the
// same colour, so it cannot be seen"
std::string poor_contrast_text(int colour, int background, const std::string& ground) {
  return std::string("the text is drawn in ") + colour_name(colour) + " on " + ground + " " +
         colour_name(background) +
         (colour == background ? ", the same colour, so it cannot be seen"
                               : ", too close to it to be read");
}

std::string place_text(const SourcePlace& place) {
  std::string text = place.file;
  if (place.line > 0) text += ":" + std::to_string(place.line);
  if (place.column > 0) text += ":" + std::to_string(place.column);
  return text;
}

bool rect_on_screen(const Rect& r) {
  return r.x1 >= 0 && r.y1 >= 0 && r.x1 <= r.x2 && r.y1 <= r.y2 && r.x2 <= kScreenRight &&
         r.y2 <= kScreenBottom;
}

std::string rect_text(const Rect& r) {
  return "[" + std::to_string(r.x1) + ", " + std::to_string(r.y1) + ", " + std::to_string(r.x2) +
         ", " + std::to_string(r.y2) + "]";
}

// What is wrong with a rectangle that is not on the screen, in numbers:
// ": the corners are swapped (x1 631 is right of x2 32)" or " does not lie
// on the screen (y2 350 is below row 349)".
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

bool overlap(const Rect& a, const Rect& b) {
  return !(a.x2 < b.x1 || b.x2 < a.x1 || a.y2 < b.y1 || b.y2 < a.y1);
}

// The status line covers rows 332 to 349 of every card.
constexpr int kStatusLineTop = kScreenBottom - kFontHeight - 3;
constexpr int kStatusColumns = kScreenWidth / kCellWidth;
// Help and About windows are filled with light grey.
constexpr int kWindowColour = 7;

std::string language_suffix(int language) {
  return std::string(1, kLanguageSuffixes[static_cast<size_t>(language)]);
}

std::string main_script_name(int language) {
  return "MAIN" + language_suffix(language);
}

// Where a menu item's text lands when drawn centred in its rectangle: the
// viewer measures the first line without its colour pairs and every later
// line with its line-break byte, centres that, and moves the margin up to a
// whole byte.
Rect boxed_text_area(const std::string& text, const Rect& r) {
  int lines = 0;
  int mark = 0;
  int longest = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : '\0';
    if (c == '\n' || c == '\r' || c == '\\' || c == '\0') {
      ++lines;
      longest = std::max(longest, static_cast<int>(i) - mark);
      mark = static_cast<int>(i);
    } else if (c == '@') {
      mark += 2;
      ++i;
    }
  }
  const int x = ((r.x1 + r.x2 - longest * kCellWidth) / 2 + 1 + 7) & ~7;
  const int y = (r.y1 + r.y2 - lines * kFontHeight) / 2 + 1;
  return {static_cast<int16_t>(x), static_cast<int16_t>(y),
          static_cast<int16_t>(x + markup_cells(text) * kCellWidth - 1),
          static_cast<int16_t>(y + lines * kFontHeight - 1)};
}

// Line spacing of a card's text of n lines (the viewer packs 23 lines or more
// one pixel closer).
int card_spacing(size_t lines) {
  return lines <= 22 ? kFontHeight : kFontHeight - 1;
}

class Compiler {
 public:
  Compiler(std::string root, Findings& findings) : root_(std::move(root)), findings_(findings) {}
  bool run(Compilation& compilation);

 private:
  std::string path_of(const std::string& file) const {
    return is_absolute_path(file) ? file : root_ + "/" + file;
  }
  void error(const SourcePlace& place, const std::string& message) {
    if (checks_advisory_) {
      findings_.warning(place, message);
    } else {
      findings_.error(place, message);
    }
  }
  void warning(const SourcePlace& place, const std::string& message) {
    findings_.warning(place, message);
  }
  SourcePlace manifest_line(int line) const { return {kManifestName, line}; }

  bool valid_name(const std::string& name, const SourcePlace& place, const std::string& what);
  void declare(LibraryId library, const std::string& name, MemberType type,
               const SourcePlace& place);
  void declare_all();
  void add(LibraryId library, const std::string& name, int16_t kind, int16_t items,
           std::vector<uint8_t> bytes);

  bool require(LibraryId library, MemberType type, const NameRef& ref, const std::string& who,
               const std::string& role);
  void mark_used(LibraryId library, const std::string& name) {
    used_.insert({static_cast<int>(library), name});
  }

  void make_pictures();
  std::set<std::string> pictures_cut_for_frames() const;
  // A frame file's colour indices, or why there are none.
  struct FrameFile {
    IndexedImage image;
    std::string problem;
    bool ok = false;
  };
  using FrameFileKey = std::tuple<std::string, int, int, int>;  // file, shaping, aspect, mapping
  static FrameFileKey frame_file_key(const std::string& file, Shaping shaping,
                                     const SpriteFrameSource& source);
  void load_frame_files();
  const FrameFile& frame_file(const std::string& file, Shaping shaping,
                              const SpriteFrameSource& source);
  bool frames_of(const SpriteFrameSource& source, std::vector<IndexedImage>& frames);
  void make_sprites();
  void make_tunes();
  bool read_text_file(const std::string& file, const SourcePlace& declared_at, TextInfo& info);
  void make_texts();
  void make_languages();
  void make_descriptions();
  void make_fonts();
  void make_raws();
  void make_scripts();

  void check_sequence(const SequenceDecl& sequence);
  void check_menu(const MenuDecl& menu);
  void check_card(const CardDecl& card);
  void check_card_texts(const CardDecl& card);
  void check_animation(const AnimationDecl& animation);
  void check_records(const std::vector<RecordDecl>& records, const std::string& table, bool card,
                     const std::string& who);
  void check_fixed_members();
  void check_help_and_about();
  void check_unused();
  void note_referred_names();
  void check_status_line(const CardDecl& card);
  void check_contrast(const TextInfo& info, size_t line, int start_colour, int background,
                      const std::string& who, const std::string& ground);
  void check_page_copy_trap(const std::string& script, const SourcePlace& place,
                            const std::string& who, bool picture_follows);
  void check_markup(const TextInfo& info, const std::string& who);
  void copy_fallback_members();
  void check_library_limits();
  SourcePlace declared_place(LibraryId library, const std::string& name) const;
  std::vector<int> missing_languages() const;
  // Whether the icon's first frame, drawn at 0, 0 over every menu, covers
  // part of the rectangle.
  bool icon_covers(const Rect& r) const {
    const auto it = frame_tables_.find("Icon");
    if (it == frame_tables_.end() || it->second.empty()) return false;
    const FrameSize icon = it->second.front();
    return overlap(
        r, {0, 0, static_cast<int16_t>(icon.width - 1), static_cast<int16_t>(icon.height - 1)});
  }
  // Whether running the script puts a picture on a page: slides, cards and
  // menus do, animations do not (a sequence counts as doing so).
  bool loads_picture(const std::string& script) const {
    return std::none_of(manifest_.animations.begin(), manifest_.animations.end(),
                        [&](const AnimationDecl& a) { return a.name == script; });
  }
  // The names a finding of one language writes as their base names: every
  // localized text of that language, and the one given.
  std::vector<std::pair<std::string, std::string>> localized_names(int language,
                                                                   const std::string& name,
                                                                   const std::string& base) const;
  bool failed(LibraryId library, const std::string& name) const {
    return failed_.count({static_cast<int>(library), name}) > 0;
  }
  void mark_failed(LibraryId library, const std::string& name) {
    failed_.insert({static_cast<int>(library), name});
  }

  std::string root_;
  Findings& findings_;
  Manifest manifest_;
  std::array<std::map<std::string, Declared>, kLibraryCount> declared_;
  std::array<std::vector<MemberSource>, kLibraryCount> members_;
  std::map<std::string, IndexedImage> picture_images_;
  std::map<FrameFileKey, FrameFile> frame_files_;
  std::map<std::string, std::vector<FrameSize>> frame_tables_;
  std::map<std::string, TextInfo> texts_;  // present.rpk and binary.rpk texts by member name
  std::map<std::string, size_t> tune_bytes_;
  std::set<std::pair<int, std::string>> used_;
  // Members whose sources could not be made: what depends on them is not
  // checked again, so one mistake makes one finding.
  std::set<std::pair<int, std::string>> failed_;
  // Localized texts by member name: their base name and language.
  std::map<std::string, std::pair<std::string, int>> localized_texts_;
  // Members copied from the fallback language's (never reported unused).
  std::set<std::pair<int, std::string>> copies_;
  // Names a missing name was taken for ("did you mean"): the one mistake
  // is the missing name, so these are not reported unused besides.
  std::set<std::pair<int, std::string>> suggested_;
  // Every name some script of the manifest refers to (a translation by its
  // base), whether or not it exists: a suggestion prefers a name nothing
  // refers to.
  std::set<std::string> referred_;
  std::map<std::string, const MenuDecl*> menus_by_name_;
  std::vector<std::string> main_copies_;  // main scripts copied from the fallback's
  // A presentation taken as found: the checks between members only warn.
  bool checks_advisory_ = false;
};

bool Compiler::valid_name(const std::string& name, const SourcePlace& place,
                          const std::string& what) {
  if (name.empty() || name.size() > kMaxName) {
    error(place, what + " " + quoted(name) + ": a member name has 1 to 25 bytes, this one has " +
                     std::to_string(name.size()));
    return false;
  }
  if (what == type_name(MemberType::kRaw)) return true;  // kept as it was found
  for (char c : name) {
    if (c <= ' ' || c > '~') {
      error(place, what + " " + quoted(name) + ": a member name is written in printable ASCII " +
                       "without blanks");
      return false;
    }
  }
  return true;
}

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
    if (text.name.size() >= kMaxName) {
      error(text.place, "text " + quoted(text.name) + ": with its language suffix the name " +
                            "would be longer than 25 bytes");
      continue;
    }
    for (int language = 0; language < 4; ++language) {
      const std::string name = text.name + language_suffix(language);
      declare(text.library, name, MemberType::kText, text.place);
      localized_texts_[name] = {text.name, language};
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
    menus_by_name_[m.name] = &m;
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
    if (present.insert({name, fallback}).second) {
      copies_.insert({static_cast<int>(LibraryId::kPresent), name});
      main_copies_.push_back(name);
    }
  }
}

void Compiler::add(LibraryId library, const std::string& name, int16_t kind, int16_t items,
                   std::vector<uint8_t> bytes) {
  members_[static_cast<size_t>(library)].push_back({name, kind, items, std::move(bytes)});
}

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
        suggested_.insert({static_cast<int>(library), best});
      }
    }
    error(ref.place, who + ": the " + role + " " + quoted(ref.name) + " is not a " +
                         type_name(type) + " in " + library_file_name(library) + hint);
    return false;
  }
  mark_used(library, ref.name);
  if (it->second.type != type && it->second.type != MemberType::kRaw) {
    error(ref.place, who + ": the " + role + " " + quoted(ref.name) + " is a " +
                         type_name(it->second.type) + ", not a " + type_name(type));
    return false;
  }
  return true;
}

void Compiler::make_pictures() {
  // Made on every core, each into its own place, then taken in the
  // manifest's order, so the members and the findings come in that order.
  struct Made {
    IndexedImage indices;
    std::vector<uint8_t> planes;
    std::string problem;
    bool ok = false;
  };
  std::vector<Made> made(manifest_.pictures.size());
  // Only the pictures that frames are cut from are kept beyond their member.
  const std::set<std::string> cut = pictures_cut_for_frames();
  run_jobs(made.size(), [&](size_t i) {
    const PictureDecl& picture = manifest_.pictures[i];
    Made& one = made[i];
    one.ok = load_indexed(path_of(picture.file), Shaping::kPicture, picture.aspect,
                          ColourMapping::kDither, one.indices, &one.problem);
    if (one.ok) one.planes = picture_planes(one.indices);
    if (!cut.count(picture.name)) one.indices = IndexedImage{};
  });
  for (size_t i = 0; i < made.size(); ++i) {
    const PictureDecl& picture = manifest_.pictures[i];
    if (!made[i].ok) {
      error(picture.place,
            "picture " + quoted(picture.name) + ": " + picture.file + ": " + made[i].problem);
      mark_failed(LibraryId::kPictures, picture.name);
      continue;
    }
    add(LibraryId::kPictures, picture.name, picture.kind, 0, std::move(made[i].planes));
    if (cut.count(picture.name)) picture_images_[picture.name] = std::move(made[i].indices);
  }
}

std::set<std::string> Compiler::pictures_cut_for_frames() const {
  std::set<std::string> names;
  for (const SpriteDecl& sprite : manifest_.sprites) {
    for (const SpriteFrameSource& source : sprite.frames)
      if (!source.picture.empty()) names.insert(source.picture.name);
  }
  return names;
}

bool Compiler::frames_of(const SpriteFrameSource& source, std::vector<IndexedImage>& frames) {
  if (!source.picture.empty()) {
    const auto it = picture_images_.find(source.picture.name);
    if (it == picture_images_.end() && failed(LibraryId::kPictures, source.picture.name)) {
      return false;  // the picture's own finding says why
    }
    if (it == picture_images_.end()) {
      error(source.place, "a frame is cut from " + quoted(source.picture.name) +
                              ", which is not a picture of this presentation");
      return false;
    }
    mark_used(LibraryId::kPictures, source.picture.name);
    if (!rect_on_screen(source.cut)) {
      error(source.place, "the cut " + rect_text(source.cut) + rect_fault(source.cut));
      return false;
    }
    IndexedImage frame = crop(it->second, source.cut.x1, source.cut.y1,
                              source.cut.x2 - source.cut.x1 + 1, source.cut.y2 - source.cut.y1 + 1);
    if (!source.overlay.empty()) {
      const FrameFile& over_file = frame_file(source.overlay, Shaping::kAsIs, source);
      if (!over_file.ok) {
        error(source.place, source.overlay + ": " + over_file.problem);
        return false;
      }
      const IndexedImage& over = over_file.image;
      if (over.width != frame.width || over.height != frame.height) {
        error(source.place, source.overlay + ": the overlay is " + std::to_string(over.width) +
                                " x " + std::to_string(over.height) + ", the cut " +
                                std::to_string(frame.width) + " x " + std::to_string(frame.height));
        return false;
      }
      for (size_t i = 0; i < frame.pixels.size(); ++i) {
        if (over.pixels[i] != 0) frame.pixels[i] = over.pixels[i];
      }
    }
    frames.push_back(std::move(frame));
    return true;
  }
  const FrameFile& file = frame_file(source.file, Shaping::kSprite, source);
  if (!file.ok) {
    error(source.place, source.file + ": " + file.problem);
    return false;
  }
  const IndexedImage& image = file.image;
  if (source.sheet_width == 0) {
    frames.push_back(image);
    return true;
  }
  const int across = image.width / source.sheet_width;
  const int down = image.height / source.sheet_height;
  const int available = across * down;
  const int wanted = source.sheet_count > 0 ? source.sheet_count : available;
  if (wanted > available || available == 0) {
    error(source.place, source.file + ": the sheet of " + std::to_string(image.width) + " x " +
                            std::to_string(image.height) + " holds " + std::to_string(available) +
                            " frames of " + std::to_string(source.sheet_width) + " x " +
                            std::to_string(source.sheet_height) + ", not " +
                            std::to_string(wanted));
    return false;
  }
  for (int i = 0; i < wanted; ++i) {
    frames.push_back(crop(image, (i % across) * source.sheet_width,
                          (i / across) * source.sheet_height, source.sheet_width,
                          source.sheet_height));
  }
  return true;
}

// The key of a frame file's indexed image: the file and what is done to it.
Compiler::FrameFileKey Compiler::frame_file_key(const std::string& file, Shaping shaping,
                                                const SpriteFrameSource& source) {
  const Aspect aspect = shaping == Shaping::kSprite ? source.aspect : Aspect::kDefault;
  return {file, static_cast<int>(shaping), static_cast<int>(aspect),
          static_cast<int>(source.mapping)};
}

const Compiler::FrameFile& Compiler::frame_file(const std::string& file, Shaping shaping,
                                                const SpriteFrameSource& source) {
  return frame_files_[frame_file_key(file, shaping, source)];
}

// Every file the frames are drawn from, loaded on every core before the
// frames are put together in order.
void Compiler::load_frame_files() {
  for (const SpriteDecl& sprite : manifest_.sprites) {
    for (const SpriteFrameSource& source : sprite.frames) {
      if (!source.picture.empty() && !source.overlay.empty())
        frame_files_[frame_file_key(source.overlay, Shaping::kAsIs, source)];
      if (source.picture.empty())
        frame_files_[frame_file_key(source.file, Shaping::kSprite, source)];
    }
  }
  std::vector<std::pair<const FrameFileKey*, FrameFile*>> jobs;
  for (auto& [key, file] : frame_files_)
    jobs.emplace_back(&key, &file);
  run_jobs(jobs.size(), [&](size_t i) {
    const auto& [file, shaping, aspect, mapping] = *jobs[i].first;
    FrameFile& loaded = *jobs[i].second;
    loaded.ok =
        load_indexed(path_of(file), static_cast<Shaping>(shaping), static_cast<Aspect>(aspect),
                     static_cast<ColourMapping>(mapping), loaded.image, &loaded.problem);
  });
}

void Compiler::make_sprites() {
  load_frame_files();
  for (const SpriteDecl& sprite : manifest_.sprites) {
    std::vector<IndexedImage> frames;
    bool ok = true;
    for (const SpriteFrameSource& source : sprite.frames)
      ok = frames_of(source, frames) && ok;
    if (!ok) {
      mark_failed(sprite.library, sprite.name);
      continue;
    }
    const std::string who =
        std::string(sprite.table ? "frame table " : "busy picture ") + quoted(sprite.name);
    if (frames.empty()) {
      error(sprite.place, who + " has no frames");
      continue;
    }
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<FrameSize> sizes;
    for (size_t i = 0; i < frames.size(); ++i) {
      const IndexedImage& frame = frames[i];
      const size_t bytes = 4 + 4 * static_cast<size_t>((frame.width - 1) / 8 + 1) * frame.height;
      if (frame.width > kScreenWidth || frame.height > kScreenHeight || bytes >= 65536) {
        error(sprite.place, who + ": frame " + std::to_string(i) + " (" +
                                std::to_string(frame.width) + " x " + std::to_string(frame.height) +
                                ") is larger than an image block can be");
        ok = false;
        continue;
      }
      blocks.push_back(make_image_block(frame.width, frame.height, frame.pixels));
      sizes.push_back({frame.width, frame.height});
    }
    if (!ok) continue;
    if (!sprite.table) {
      if (blocks.size() != 1) {
        error(sprite.place, who + " is one image, not " + std::to_string(blocks.size()));
        continue;
      }
      if (kBusyX + sizes[0].width - 1 > kScreenRight ||
          kBusyY + sizes[0].height - 1 > kScreenBottom) {
        error(sprite.place, who + ": drawn at 310, 160 it leaves the screen");
        continue;
      }
      add(sprite.library, sprite.name, sprite.kind, 0, std::move(blocks[0]));
      continue;
    }
    if (blocks.size() > 32767) {
      error(sprite.place, who + " has too many frames");
      continue;
    }
    std::vector<uint8_t> table = make_pointer_table_member(blocks);
    if (table.empty()) {
      size_t bytes = 4 * blocks.size();
      for (const std::vector<uint8_t>& block : blocks)
        bytes += block.size();
      error(sprite.place, who + ": " + beyond_table_reach(blocks.size(), "frames", bytes));
      continue;
    }
    add(sprite.library, sprite.name, sprite.kind, static_cast<int16_t>(blocks.size()),
        std::move(table));
    frame_tables_[sprite.name] = sizes;
  }
}

void Compiler::make_tunes() {
  for (const TuneDecl& tune : manifest_.tunes) {
    std::string text = tune.notes;
    std::string problem_reading;
    if (!tune.file.empty() &&
        !read_source_file(path_of(tune.file), kMostSourceTextBytes, text, &problem_reading)) {
      error(tune.place, "tune " + quoted(tune.name) + ": " + tune.file + ": " + problem_reading);
      continue;
    }
    std::vector<Note> notes;
    TuneProblem problem;
    std::vector<TuneProblem> doubts;
    const auto place_of = [&](const TuneProblem& at) {
      SourcePlace place{tune.file, at.line, at.column};
      if (tune.file.empty()) {
        // Notes in the manifest: on the string's first line its characters
        // begin one column after the opening quote.
        place = manifest_line(tune.notes_line + at.line - 1);
        place.column = at.line == 1 ? tune.notes_column + at.column : 0;
      }
      return place;
    };
    if (!compile_tune(text, notes, &problem, &doubts)) {
      error(place_of(problem), "tune " + quoted(tune.name) + ": " + problem.message);
      continue;
    }
    for (const TuneProblem& doubt : doubts)
      warning(place_of(doubt), "tune " + quoted(tune.name) + ": " + doubt.message);
    std::vector<uint8_t> bytes = make_tune(notes);
    if (tune.name == "Title.snd" && bytes.size() > kMostTuneBytes) {
      error(tune.place, "tune " + quoted(tune.name) +
                            ": the title tune stays below 32768 bytes (this one has " +
                            std::to_string(bytes.size() / 4) + " notes)");
    }
    tune_bytes_[tune.name] = bytes.size();
    add(LibraryId::kPresent, tune.name, tune.kind, 0, std::move(bytes));
  }
}

bool Compiler::read_text_file(const std::string& file, const SourcePlace& declared_at,
                              TextInfo& info) {
  std::string text;
  std::string problem;
  if (!read_source_file(path_of(file), kMostSourceTextBytes, text, &problem)) {
    error(declared_at, file + ": " + problem);
    return false;
  }
  info.file = file;
  info.lines.clear();
  bool ok = true;
  size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++number;
    std::string converted;
    ok = convert_text(line, {file, number}, 0, converted, findings_) && ok;
    info.lines.push_back(converted);
    info.source_lines.push_back(line);
    start = end + 1;
  }
  if (ok && info.lines.empty()) {
    error({file, 1}, "the text has no lines");
    return false;
  }
  if (info.lines.size() > 32767) {
    error({file, 1}, "the text has too many lines");
    return false;
  }
  return ok;
}

void Compiler::make_texts() {
  for (const TextDecl& text : manifest_.texts) {
    const std::vector<int> languages = text.localized ? manifest_.languages : std::vector<int>{-1};
    for (const int language : languages) {
      std::string file = text.file;
      std::string name = text.name;
      if (language >= 0) {
        const size_t at = file.find("{lang}");
        file.replace(at, 6, language_suffix(language));
        name += language_suffix(language);
      }
      TextInfo info;
      if (!read_text_file(file, text.place, info)) {
        mark_failed(text.library, name);
        continue;
      }
      check_markup(info, "text " + quoted(name));
      for (std::string& line : info.lines) {
        if (!line.empty()) line.insert(0, text.colour_prefix);
      }
      std::vector<uint8_t> list = make_string_list(info.lines);
      if (list.empty()) {
        size_t bytes = 5 * info.lines.size();
        for (const std::string& line : info.lines)
          bytes += line.size();
        error(text.place, "text " + quoted(name) + ": " +
                              beyond_table_reach(info.lines.size(), "lines", bytes));
        mark_failed(text.library, name);
        continue;
      }
      add(text.library, name, text.kind, static_cast<int16_t>(info.lines.size()), std::move(list));
      texts_[name] = std::move(info);
    }
  }
}

// The languages of the card texts, for speech: the presentation's own and
// each text's that differs from it.
void Compiler::make_languages() {
  std::vector<std::string> lines;
  if (!manifest_.language.empty()) lines.push_back("*=" + manifest_.language);
  for (const TextDecl& text : manifest_.texts) {
    if (!text.language.empty()) lines.push_back(text.name + "=" + text.language);
  }
  if (lines.empty()) return;
  const auto& present = declared_[static_cast<size_t>(LibraryId::kPresent)];
  if (const auto it = present.find(kLanguagesMember); it != present.end()) {
    error(it->second.place, quoted(kLanguagesMember) +
                                " is the name of the member that records the texts' languages");
    return;
  }
  add(LibraryId::kPresent, kLanguagesMember, 3, static_cast<int16_t>(lines.size()),
      make_string_list(lines));
}

// The descriptions of pictures and slides, for speech.
void Compiler::make_descriptions() {
  const std::vector<std::string> lines = description_lines(manifest_);
  if (findings_.strict()) note_undescribed(manifest_, findings_);
  if (lines.empty()) return;
  const auto& present = declared_[static_cast<size_t>(LibraryId::kPresent)];
  if (const auto it = present.find(kDescriptionsMember); it != present.end()) {
    error(it->second.place,
          quoted(kDescriptionsMember) + " is the name of the member that holds the descriptions");
    return;
  }
  add(LibraryId::kPresent, kDescriptionsMember, 3, static_cast<int16_t>(lines.size()),
      make_string_list(lines));
}

void Compiler::make_fonts() {
  for (const FontDecl& font : manifest_.fonts) {
    std::vector<uint8_t> table;
    std::string problem;
    if (!read_psf_font(path_of(font.file), font.height, table, &problem)) {
      error(font.place, "font " + quoted(font.name) + ": " + font.file + ": " + problem);
      continue;
    }
    add(LibraryId::kBinary, font.name, 1, 0, std::move(table));
  }
}

void Compiler::make_raws() {
  for (const RawDecl& raw : manifest_.raws) {
    std::vector<uint8_t> bytes;
    std::string problem;
    if (!read_source_file(path_of(raw.file), kMostPackedMemberBytes, bytes, &problem)) {
      error(raw.place, "raw member " + quoted(raw.name) + ": " + raw.file + ": " + problem);
      continue;
    }
    add(raw.library, raw.name, raw.kind, raw.items, std::move(bytes));
  }
}

void Compiler::check_sequence(const SequenceDecl& sequence) {
  const std::string who = "sequence " + quoted(sequence.name);
  std::vector<std::string> names;
  for (size_t i = 0; i < sequence.scripts.size(); ++i) {
    const NameRef& script = sequence.scripts[i];
    require(LibraryId::kPresent, MemberType::kScript, script, who, "script");
    names.push_back(script.name);
    const bool picture_follows = std::any_of(
        sequence.scripts.begin() + static_cast<std::ptrdiff_t>(i) + 1, sequence.scripts.end(),
        [&](const NameRef& later) { return loads_picture(later.name); });
    check_page_copy_trap(script.name, script.place, who, picture_follows);
  }
  if (sequence.scripts.size() > 32767) error(sequence.place, who + " has too many entries");
  add(LibraryId::kPresent, sequence.name, sequence.kind, 0, make_sequence_script(names));
}

// A menu with the page copy leaves its screen on both pages, while the other
// page is still taken to hold the picture it held before. Unless a picture is
// loaded after it, the menu shown next may find "its" picture already there
// and draw over this menu's screen (and over an animation's last frames).
void Compiler::check_page_copy_trap(const std::string& script, const SourcePlace& place,
                                    const std::string& who, bool picture_follows) {
  const auto it = menus_by_name_.find(script);
  if (it == menus_by_name_.end() || !it->second->page_copy || picture_follows) return;
  std::optional<LanguageScope> scope;
  if (it->second->language >= 0) {
    scope.emplace(findings_, it->second->language,
                  std::vector<std::pair<std::string, std::string>>{{script, it->second->base}});
  }
  warning(place, who + ": the menu " + quoted(script) + " copies its screen onto the other page " +
                     "(page_copy) and nothing after it loads a picture there, so the menu shown " +
                     "next can draw over this screen; let a slide follow it in a sequence");
}

void Compiler::check_menu(const MenuDecl& menu) {
  std::optional<LanguageScope> scope;
  if (menu.language >= 0) {
    scope.emplace(findings_, menu.language, localized_names(menu.language, menu.name, menu.base));
  }
  const std::string who = "menu " + quoted(menu.name);
  require(LibraryId::kPictures, MemberType::kPicture, menu.picture, who, "picture");
  const int count = static_cast<int>(menu.items.size());
  if (count == 0) error(menu.place, who + " has no items ([[menu.item]])");
  if (count > 0 && (menu.start_index < 0 || menu.start_index >= count)) {
    error(menu.start_place, who + ": the start index " + std::to_string(menu.start_index) +
                                " is not an item (0 to " + std::to_string(count - 1) + ")");
  }
  if (count > 0 && (menu.exit_index < 0 || menu.exit_index >= count)) {
    error(menu.exit_place, who + ": the exit index " + std::to_string(menu.exit_index) +
                               " is not an item (0 to " + std::to_string(count - 1) + ")");
  }
  MenuScriptSource source;
  source.picture = menu.picture.name;
  source.start_index = static_cast<int16_t>(menu.start_index);
  source.exit_index = static_cast<int16_t>(menu.exit_index);
  source.normal_text = menu.normal_text;
  source.normal_box = menu.normal_box;
  source.highlight_text = menu.highlight_text;
  source.highlight_box = menu.highlight_box;
  source.page_copy = menu.page_copy ? 1 : 0;
  source.caption_x = static_cast<int16_t>(menu.caption_x);
  source.caption_y = static_cast<int16_t>(menu.caption_y);
  source.caption = menu.caption;
  if (!menu.caption.empty()) {
    const int right = menu.caption_x + markup_cells(menu.caption) * kCellWidth - 1;
    const int bottom = menu.caption_y + markup_lines(menu.caption) * kFontHeight - 1;
    if (menu.caption_x < 0 || menu.caption_y < 0 || right > kScreenRight ||
        bottom > kScreenBottom) {
      error(menu.caption_place, who + ": the caption at " + std::to_string(menu.caption_x) + ", " +
                                    std::to_string(menu.caption_y) + " does not lie on the screen");
    } else if (icon_covers({static_cast<int16_t>(menu.caption_x),
                            static_cast<int16_t>(menu.caption_y), static_cast<int16_t>(right),
                            static_cast<int16_t>(bottom)})) {
      warning(menu.caption_place,
              who + ": the icon, drawn at 0, 0 over the menu, covers part " + "of the caption");
    }
  }
  for (int i = 0; i < count; ++i) {
    const MenuItemDecl& item = menu.items[static_cast<size_t>(i)];
    const std::string item_who = who + " item " + std::to_string(i);
    if (!item.script.empty()) {
      require(LibraryId::kPresent, MemberType::kScript, item.script, item_who, "script");
      check_page_copy_trap(item.script.name, item.script.place, item_who, false);
    } else if (i != menu.exit_index) {
      error(item.place, item_who + " names no script (only the exit item may go without)");
    }
    if (!rect_on_screen(item.rect)) {
      error(item.rect_place,
            item_who + ": the rectangle " + rect_text(item.rect) + rect_fault(item.rect));
    } else {
      const int width = item.rect.x2 - item.rect.x1 + 1;
      const int height = item.rect.y2 - item.rect.y1 + 1;
      const Rect drawn = boxed_text_area(item.text, item.rect);
      if (drawn.x1 < 0 || drawn.y1 < 0 || drawn.x2 > kScreenRight || drawn.y2 > kScreenBottom) {
        error(item.rect_place, item_who + ": the text, centred in " + rect_text(item.rect) +
                                   ", runs off the screen (" + rect_text(drawn) + ")");
      } else if (markup_cells(item.text) * kCellWidth > width ||
                 markup_lines(item.text) * kFontHeight > height) {
        warning(item.rect_place, item_who + ": the text does not fit its rectangle " +
                                     rect_text(item.rect) + ": " +
                                     std::to_string(markup_cells(item.text) * kCellWidth) +
                                     " pixels across " + std::to_string(width) + ", " +
                                     std::to_string(markup_lines(item.text) * kFontHeight) +
                                     " down " + std::to_string(height));
      }
      if (icon_covers(item.rect)) {
        warning(item.rect_place,
                item_who + ": the icon, drawn at 0, 0 over the menu, covers " + "part of the item");
      }
    }
    for (const auto& [text_colour, box_colour, state] :
         {std::tuple<int, int, const char*>{menu.normal_text, menu.normal_box, ""},
          {menu.highlight_text, menu.highlight_box, " highlighted"}}) {
      const PoorContrast poor = poor_contrast(item.text, text_colour, box_colour);
      if (poor.cell < 0) continue;
      warning(item.place,
              item_who + state + ": " + poor_contrast_text(poor.colour, box_colour, "its box's"));
    }
    for (int j = 0; j < i; ++j) {
      if (overlap(menu.items[static_cast<size_t>(j)].rect, item.rect)) {
        error(item.rect_place, item_who + ": the rectangle " + rect_text(item.rect) +
                                   " overlaps that of item " + std::to_string(j));
      }
    }
    source.items.push_back({item.text, item.script.name, item.rect});
  }
  add(LibraryId::kPresent, menu.name, menu.kind, 0, make_menu_script(source));
}

// A card animation steps every record from its first position again and
// again; an animation script plays each record once. Both walk the frame
// list as stored: 21 entries, a 0 sending the walk back to the first.
void Compiler::check_records(const std::vector<RecordDecl>& records, const std::string& table,
                             bool card, const std::string& who) {
  const auto frames_it = frame_tables_.find(table);
  if (frames_it == frame_tables_.end()) return;  // reported where the table is named
  const std::vector<FrameSize>& frames = frames_it->second;
  const int frame_count = static_cast<int>(frames.size());
  for (size_t r = 0; r < records.size(); ++r) {
    const RecordDecl& decl = records[r];
    const AnimationRecordSource& record = decl.record;
    const std::string record_who = who + " record " + std::to_string(r);
    if (record.frames.size() > kFrameListEntries) {
      error(decl.place, record_who + ": a frame list holds at most 21 entries");
      continue;
    }
    const auto zero = std::find(record.frames.begin(), record.frames.end(), 0);
    if (zero != record.frames.end() && zero != record.frames.begin() &&
        zero + 1 != record.frames.end()) {
      warning(decl.place, record_who + ": a 0 ends the frame list, so the entries after it " +
                              "are never shown");
    }
    std::array<int16_t, kFrameListEntries> list{};
    std::copy(record.frames.begin(), record.frames.end(), list.begin());
    const int64_t positions = card ? int64_t{record.steps} + 1 : record.steps;
    // A card's records repeat; walking steps x list length covers every
    // combination of position and list entry.
    const int64_t walk =
        card ? std::min<int64_t>(positions * (kFrameListEntries + 1), 200000) : positions;
    int h = 0;
    bool reported = false;
    const auto report = [&](const std::string& message) {
      if (!reported) error(decl.place, record_who + ": " + message);
      reported = true;
    };
    for (int64_t n = 0; n < walk && !reported; ++n) {
      const int64_t s = n % std::max<int64_t>(positions, 1);
      const int x = static_cast<int16_t>(record.x0 + record.dx * s);
      const int y = static_cast<int16_t>(record.y0 + record.dy * s);
      if (h >= kFrameListEntries) {
        report("the frame list runs past its 21 entries; end it with fewer frames");
        break;
      }
      int e = list[static_cast<size_t>(h)];
      if (e == 0) {
        h = 0;
        e = list[0];
      }
      const bool masked = e < 0;
      if (masked) e = -e;
      if (x >= 0 && y >= 0) {
        if (e >= frame_count) {
          report("frame " + std::to_string(e) + " is not a frame of " + quoted(table) +
                 " (it has " + std::to_string(frame_count) + ")");
          break;
        }
        FrameSize size = frames[static_cast<size_t>(e)];
        if (masked) {
          ++h;
          if (h >= kFrameListEntries) {
            report("the masked pair at the end of the frame list has no overlay");
            break;
          }
          const int overlay = std::abs(list[static_cast<size_t>(h)]);
          if (overlay >= frame_count) {
            report("frame " + std::to_string(overlay) + " is not a frame of " + quoted(table) +
                   " (it has " + std::to_string(frame_count) + ")");
            break;
          }
          const FrameSize over = frames[static_cast<size_t>(overlay)];
          if (over.width != size.width || over.height != size.height) {
            report("the masked pair " + std::to_string(e) + ", " + std::to_string(overlay) +
                   " has frames of different sizes");
            break;
          }
          size = over;
        }
        if (x + size.width - 1 > kScreenRight || y + size.height - 1 > kScreenBottom) {
          report("at step " + std::to_string(s) + " the frame at " + std::to_string(x) + ", " +
                 std::to_string(y) + " leaves the screen");
          break;
        }
      }
      ++h;
    }
  }
}

void Compiler::check_card_texts(const CardDecl& card) {
  const std::string who = "card " + quoted(card.name);
  const TextInfo* text = nullptr;
  if (!card.text.empty()) {
    const auto it = texts_.find(card.text.name);
    if (it != texts_.end()) text = &it->second;
  }
  const int margin = (card.box.x1 + 7) & ~7;
  const auto check_lines = [&](const TextInfo& info, const std::string& name) {
    const size_t n = info.lines.size();
    const int spacing = card_spacing(n);
    const int bottom = card.box.y1 + static_cast<int>(n - 1) * spacing + kFontHeight - 1;
    bool hidden = false;
    for (size_t i = 0; i < n && !hidden; ++i) {
      const int top = card.box.y1 + static_cast<int>(i) * spacing;
      if (markup_cells(info.lines[i]) == 0 || top + kFontHeight - 1 < kStatusLineTop) continue;
      hidden = true;
      error({info.file, static_cast<int>(i + 1)},
            quoted(name) + " on " + who + ": the line is drawn at rows " + std::to_string(top) +
                " to " + std::to_string(top + kFontHeight - 1) + ", under the status line " +
                "(rows " + std::to_string(kStatusLineTop) + " to 349), where it cannot be read");
    }
    // A line under the status line says enough about where the text ends.
    if (!hidden && bottom > kScreenBottom) {
      error({info.file, static_cast<int>(n)}, quoted(name) + " on " + who +
                                                  ": its last line reaches row " +
                                                  std::to_string(bottom) + ", below the screen");
    } else if (!hidden && bottom > card.box.y2) {
      warning({info.file, static_cast<int>(n)},
              quoted(name) + " on " + who + ": its " + std::to_string(n) + " lines reach row " +
                  std::to_string(bottom) + ", below the text box");
    }
    for (size_t i = 0; i < n; ++i) {
      SourcePlace place{info.file, static_cast<int>(i + 1)};
      const int cells = markup_cells(info.lines[i]);
      const int right = margin + cells * kCellWidth - 1;
      const int limit = right > kScreenRight ? kScreenRight : card.box.x2;
      const int fit = std::max(0, (limit - margin + 1) / kCellWidth);
      if (right > limit && i < info.source_lines.size())
        place.column = column_of_cell(info.source_lines[i], fit);
      const std::string measure = ": " + std::to_string(cells) + " columns; " +
                                  std::to_string(fit) + " fit between x " + std::to_string(margin) +
                                  " and x " + std::to_string(limit);
      if (right > kScreenRight) {
        error(place, quoted(name) + " on " + who + ": the line runs past the right edge of the " +
                         "screen" + measure);
      } else if (right > card.box.x2) {
        warning(place, quoted(name) + " on " + who + ": the line runs past the text box" + measure +
                           " of the text box defined at " + place_text(card.box_place));
      }
      if (markup_lines(info.lines[i]) > 1) {
        warning(place, quoted(name) + " on " + who + ": a line break inside the line draws " +
                           "over the next line");
      }
      check_contrast(info, i, -1, card.box_colour, quoted(name) + " on " + who, "the text box's");
    }
  };
  if (text) check_lines(*text, card.text.name);
  if (card.translation.empty()) return;
  for (const int language : manifest_.languages) {
    const std::string name = card.translation.name + language_suffix(language);
    const auto it = texts_.find(name);
    if (it == texts_.end()) continue;
    const TextInfo& translation = it->second;
    check_lines(translation, name);
    if (!text) continue;
    if (card_spacing(translation.lines.size()) != card_spacing(text->lines.size())) {
      warning({translation.file, 1}, quoted(name) + " on " + who + ": the translation and the " +
                                         "text have different line spacings (22 lines or " +
                                         "fewer, or 23 or more)");
    }
    for (size_t i = 0; i < translation.lines.size(); i += 2) {
      if (markup_cells(translation.lines[i]) == 0) continue;
      const bool on_text = i < text->lines.size() && markup_cells(text->lines[i]) > 0;
      warning({translation.file, static_cast<int>(i + 1)},
              quoted(name) + " on " + who +
                  (on_text ? ": the line is drawn over line " + std::to_string(i + 1) +
                                 " of the text, and hiding the translation"
                           : ": the line lies in a band of the text; hiding the translation") +
                  " clears only the bands between the text's lines (2, 4, ...)");
      break;
    }
  }
}

// The status line names the keys the card answers to; wider than the 80
// columns of a row, it wraps over its own start.
void Compiler::check_status_line(const CardDecl& card) {
  struct Piece {
    int columns;  // its visible characters and the separator after it
    bool present;
  };
  const std::vector<Piece> pieces = {
      {8, true},                         // F1-Help
      {16, !card.tune.empty()},          // F2-Music On/Off
      {13, !card.animation.empty()},     // F3-Animation
      {10, !card.text.empty()},          // F4-Transl
      {11, !card.illustration.empty()},  // F5-Illustr
      {10, true},                        // PgUp-Prev
      {10, true},                        // PgDn-Next
      {13, true},                        // Home-MainMenu
  };
  int columns = 0;
  for (const Piece& piece : pieces)
    columns += piece.present ? piece.columns : 0;
  if (columns <= kStatusColumns) return;
  warning(card.place, "card " + quoted(card.name) + ": its status line has " +
                          std::to_string(columns) + " columns; " + std::to_string(kStatusColumns) +
                          " fit in the row, so its end wraps over its start (the tune, the " +
                          "animation and the illustration each add their key)");
}

void Compiler::check_contrast(const TextInfo& info, size_t line, int start_colour, int background,
                              const std::string& who, const std::string& ground) {
  const PoorContrast poor = poor_contrast(info.lines[line], start_colour, background);
  if (poor.cell < 0) return;
  SourcePlace place{info.file, static_cast<int>(line + 1)};
  if (line < info.source_lines.size())
    place.column = column_of_cell(info.source_lines[line], poor.cell);
  warning(place, who + ": " + poor_contrast_text(poor.colour, background, ground));
}

void Compiler::check_card(const CardDecl& card) {
  const std::string who = "card " + quoted(card.name);
  check_status_line(card);
  require(LibraryId::kPictures, MemberType::kPicture, card.picture, who, "picture");
  if (!card.tune.empty() &&
      require(LibraryId::kPresent, MemberType::kTune, card.tune, who, "tune")) {
    const auto it = tune_bytes_.find(card.tune.name);
    if (it != tune_bytes_.end() && it->second > kMostTuneBytes) {
      error(card.tune.place, who + ": a card's tune stays below 32768 bytes (this one has " +
                                 std::to_string(it->second / 4) + " notes)");
    }
  }
  if (!card.text.empty()) require(LibraryId::kPresent, MemberType::kText, card.text, who, "text");
  if (!card.translation.empty()) {
    if (card.translation.name.size() >= kMaxName) {
      error(card.translation.place, who + ": the translation's base name leaves no room for " +
                                        "its language suffix in 25 bytes");
    } else {
      for (const int language : manifest_.languages) {
        NameRef localized = card.translation;
        localized.name += language_suffix(language);
        LanguageScope scope(findings_, language,
                            localized_names(language, localized.name, card.translation.name));
        require(LibraryId::kPresent, MemberType::kText, localized, who, "translation");
      }
    }
  }
  if (!card.illustration.empty()) {
    require(LibraryId::kPictures, MemberType::kPicture, card.illustration, who, "illustration");
  }
  if (!rect_on_screen(card.box)) {
    error(card.box_place, who + ": the text box " + rect_text(card.box) + rect_fault(card.box));
  } else {
    check_card_texts(card);
  }
  if (card.records.size() > kMaxCardRecords) {
    error(card.records[kMaxCardRecords].place,
          who + ": a card names at most 50 animation records, this one " +
              std::to_string(card.records.size()));
  }
  if (!card.animation.empty()) {
    if (require(LibraryId::kPresent, MemberType::kFrameTable, card.animation, who, "animation")) {
      if (card.records.empty()) {
        warning(card.animation.place, who + ": the animation has no records ([[card.record]])");
      }
      check_records(card.records, card.animation.name, true, who);
    }
  } else if (!card.records.empty()) {
    warning(card.records[0].place,
            who + ": the records play only with animation frames " + "(\"animation\")");
  }
  CardScriptSource source;
  source.picture = card.picture.name;
  source.tune = card.tune.name;
  source.box = card.box;
  source.box_colour = card.box_colour;
  source.text = card.text.name;
  source.translation = card.translation.name;
  source.illustration = card.illustration.name;
  source.animation = card.animation.name;
  for (const RecordDecl& record : card.records)
    source.records.push_back(record.record);
  if (source.records.size() > kMaxCardRecords) source.records.resize(kMaxCardRecords);
  add(LibraryId::kPresent, card.name, card.kind, 0, make_card_script(source));
}

void Compiler::check_animation(const AnimationDecl& animation) {
  const std::string who = "animation " + quoted(animation.name);
  if (require(LibraryId::kPresent, MemberType::kFrameTable, animation.frames, who, "frame table")) {
    check_records(animation.records, animation.frames.name, false, who);
  }
  if (animation.records.empty()) warning(animation.place, who + " has no records");
  std::vector<AnimationRecordSource> records;
  for (const RecordDecl& record : animation.records)
    records.push_back(record.record);
  add(LibraryId::kPresent, animation.name, animation.kind, 0,
      make_animation_script(animation.frames.name, records));
}

void Compiler::make_scripts() {
  for (const SequenceDecl& s : manifest_.sequences)
    check_sequence(s);
  for (const MenuDecl& m : manifest_.menus)
    check_menu(m);
  for (const SlideDecl& slide : manifest_.slides) {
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

void Compiler::check_fixed_members() {
  const SourcePlace top = manifest_line(1);
  const SourcePlace manifest{kManifestName, 0};
  const auto exists = [&](LibraryId library, const std::string& name, MemberType type) {
    const auto& names = declared_[static_cast<size_t>(library)];
    const auto it = names.find(name);
    if (it != names.end()) mark_used(library, name);
    return it != names.end() && (it->second.type == type || it->second.type == MemberType::kRaw);
  };
  const auto need = [&](LibraryId library, const std::string& name, MemberType type,
                        const std::string& why) {
    if (exists(library, name, type)) return;
    error(top, std::string(library_file_name(library)) + " has no " + type_name(type) + " " +
                   quoted(name) + ": " + why);
  };
  for (const int language : manifest_.languages) {
    const std::string suffix = language_suffix(language);
    LanguageScope scope(findings_, language,
                        {{"MAIN" + suffix, "MAIN"},
                         {"CardHelp" + suffix, "CardHelp"},
                         {"AllMenu" + suffix, "AllMenu"}});
    need(LibraryId::kPresent, "MAIN" + suffix, MemberType::kScript,
         "the main script, where the presentation begins");
    if (!manifest_.cards.empty()) {
      need(LibraryId::kBinary, "CardHelp" + suffix, MemberType::kText,
           "the help of cards ([[help]] name = \"CardHelp\")");
    }
    if (!manifest_.menus.empty()) {
      need(LibraryId::kBinary, "AllMenu" + suffix, MemberType::kText,
           "the help of menus ([[help]] name = \"AllMenu\")");
    }
  }
  need(LibraryId::kBinary, "Icon", MemberType::kFrameTable,
       "the icon's frames ([icon]); the viewer does not start without them");
  // What the viewer does without: said once, in one line.
  const std::string fallback = language_suffix(manifest_.languages.front());
  std::vector<std::string> absent;
  const auto optional = [&](LibraryId library, const std::string& name, MemberType type,
                            const std::string& what) {
    if (!exists(library, name, type)) absent.push_back(what);
  };
  optional(LibraryId::kPictures, "title", MemberType::kPicture, "the title picture \"title\"");
  if (!exists(LibraryId::kPictures, "titles", MemberType::kPicture)) {
    warning(manifest, "pictures.rpk has no picture \"titles\": the title ends on a black screen " +
                          std::string("that waits for a key (\"titles\" is the title screen ") +
                          "that waits; \"title\" shows only while it loads)");
  }
  optional(LibraryId::kPresent, "Title.snd", MemberType::kTune, "the title tune \"Title.snd\"");
  optional(LibraryId::kPictures, "Watch", MemberType::kBusy, "the busy picture ([busy])");
  optional(LibraryId::kBinary, "About", MemberType::kText, "the About text ([about])");
  // F1 in the system menu and in the exit question opens these: without
  // them the Help window opens empty.
  for (const auto& [help, where] : {std::pair<const char*, const char*>{"VertMenu", "system menu"},
                                    {"HorizMenu", "exit question"}}) {
    if (!exists(LibraryId::kBinary, help + fallback, MemberType::kText)) {
      warning(manifest, "binary.rpk has no help \"" + std::string(help) + "\": F1 in the " + where +
                            " opens an empty Help window ([[help]] name = \"" + help + "\")");
    }
  }
  for (int language = 0; language < 4; ++language) {
    exists(LibraryId::kBinary, "VertMenu" + language_suffix(language), MemberType::kText);
    exists(LibraryId::kBinary, "HorizMenu" + language_suffix(language), MemberType::kText);
  }
  if (!absent.empty()) {
    findings_.note(manifest, "not given, and the viewer does without: " + spoken_list(absent));
  }
  // The viewer loads all three fonts at start-up, though it draws with one.
  for (const char* font : {"Font8x8", "Font8x14", "Font8x16"}) {
    need(LibraryId::kBinary, font, MemberType::kFont,
         "the viewer does not start without its three fonts ([fonts])");
  }
  check_help_and_about();
}

void Compiler::check_help_and_about() {
  for (const auto& [name, info] : texts_) {
    const bool help = name.rfind("CardHelp", 0) == 0 || name.rfind("AllMenu", 0) == 0 ||
                      name.rfind("VertMenu", 0) == 0 || name.rfind("HorizMenu", 0) == 0;
    const bool about = name == "About";
    if ((help || about) && declared_[static_cast<size_t>(LibraryId::kBinary)].count(name)) {
      // The window is light grey; each line starts in black.
      for (size_t i = 0; i < info.lines.size(); ++i) {
        check_contrast(info, i, 0, kWindowColour, (help ? "help " : "") + quoted(name),
                       help ? "the help window's" : "the About window's");
      }
    }
    if (help && declared_[static_cast<size_t>(LibraryId::kBinary)].count(name)) {
      if (info.lines.size() > kHelpLines) {
        warning({info.file, kHelpLines + 1}, "help " + quoted(name) + ": the help window shows " +
                                                 std::to_string(kHelpLines) + " lines");
      }
      for (size_t i = 0; i < info.lines.size(); ++i) {
        if (markup_cells(info.lines[i]) > kHelpCells) {
          warning({info.file, static_cast<int>(i + 1)},
                  "help " + quoted(name) + ": the line is wider than the help window (" +
                      std::to_string(kHelpCells) + " characters)");
        }
      }
    }
    if (name == "About" && declared_[static_cast<size_t>(LibraryId::kBinary)].count(name)) {
      // The About window is sized from the text: the longest line counted
      // with its colour codes, and the number of lines.
      const int n = static_cast<int>(info.lines.size());
      size_t widest = 0;
      for (const std::string& line : info.lines)
        widest = std::max(widest, static_cast<size_t>(std::count_if(
                                      line.begin(), line.end(), [](char c) { return c != '@'; })));
      const int s = static_cast<int>(widest) / 2 + 1;
      if ((41 + s) * kCellWidth > kScreenRight || 40 - s < 0) {
        error({info.file, 1}, "the About window for lines this long leaves the screen");
      }
      if (11 - n / 2 < 0 || (n - n / 2 + 13) * kFontHeight > kScreenBottom) {
        error({info.file, n},
              "the About window for " + std::to_string(n) + " lines leaves the screen");
      }
    }
  }
}

void Compiler::check_unused() {
  for (int library = 0; library < kLibraryCount; ++library) {
    for (const auto& [name, declared] : declared_[static_cast<size_t>(library)]) {
      if (declared.type == MemberType::kFont || declared.type == MemberType::kRaw) continue;
      if (used_.count({library, name}) || copies_.count({library, name}) ||
          suggested_.count({library, name})) {
        continue;
      }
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

void Compiler::note_referred_names() {
  const auto refer = [&](const NameRef& ref) {
    if (!ref.empty()) referred_.insert(ref.name);
  };
  for (const CardDecl& card : manifest_.cards) {
    for (const NameRef* ref :
         {&card.picture, &card.tune, &card.text, &card.illustration, &card.animation}) {
      refer(*ref);
    }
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

std::vector<std::pair<std::string, std::string>> Compiler::localized_names(
    int language, const std::string& name, const std::string& base) const {
  std::vector<std::pair<std::string, std::string>> names = {{name, base}};
  for (const auto& [text, localized] : localized_texts_) {
    if (localized.second == language) names.push_back({text, localized.first});
  }
  return names;
}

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
  return it != names.end() ? it->second.place : manifest_line(0);
}

// What the library writer would refuse, found here where the manifest can
// say where: a library of more members than the viewer finds, and a member
// the writer cannot store. Every such finding is an error, also as found.
void Compiler::check_library_limits() {
  for (int library = 0; library < kLibraryCount; ++library) {
    const LibraryId id = static_cast<LibraryId>(library);
    const std::vector<MemberSource>& members = members_[static_cast<size_t>(library)];
    if (members.size() > static_cast<size_t>(kMaxEntries)) {
      const std::string& first_beyond = members[static_cast<size_t>(kMaxEntries)].name;
      findings_.error(declared_place(id, first_beyond),
                      std::string(library_file_name(id)) + " would hold " +
                          std::to_string(members.size()) + " members, more than the " +
                          std::to_string(kMaxEntries) + " the viewer finds in a library (" +
                          quoted(first_beyond) + " is the " + std::to_string(kMaxEntries + 1) +
                          "st)");
    }
    for (const MemberSource& member : members) {
      if (const std::string problem = member_storage_problem(member); !problem.empty())
        findings_.error(declared_place(id, member.name), problem);
    }
  }
}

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

void Compiler::check_markup(const TextInfo& info, const std::string& who) {
  for (size_t i = 0; i < info.lines.size(); ++i) {
    const int at = unknown_markup_at(info.lines[i]);
    if (at >= 0) {
      warning({info.file, static_cast<int>(i + 1), at + 1},
              who + ": " + unknown_markup_message(info.lines[i], at));
    }
  }
}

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
  checks_advisory_ = manifest_.as_found;
  make_scripts();
  check_fixed_members();
  check_unused();
  if (findings_.error_count() > 0) return false;
  copy_fallback_members();
  check_library_limits();
  if (findings_.error_count() > 0) return false;
  compilation.libraries = std::move(members_);
  return true;
}

}  // namespace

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
  return std::max(widest, cells);
}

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
  return Compiler(source_root, findings).run(compilation);
}
