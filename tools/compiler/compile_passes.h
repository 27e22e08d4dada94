// SPDX-License-Identifier: MIT
// Inside the compiler: the Compiler whose passes compile.cpp runs in order,
// and what its families of members and checks share. Each family has a file
// of its own, where a new check of that kind goes:
//   compile_pictures.cpp  pictures, busy pictures and frame tables (frames)
//   compile_tunes.cpp     tunes
//   compile_texts.cpp     texts, their markup and contrast; the languages and
//                         descriptions read aloud; fonts and raw members
//   compile_menus.cpp     sequences and menus
//   compile_cards.cpp     cards (their texts, status line and animation
//                         records) and animation scripts
//   compile_help.cpp      the members the viewer starts with, help and About
//   compile_limits.cpp    what a library and its tables can hold
#pragma once

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "library/library.h"
#include "tools/compiler/compile.h"
#include "tools/compiler/images.h"
#include "tools/compiler/wrap.h"

namespace compiler {

// A file named from the root on, or on Windows from a drive or a share, is
// taken as it stands.
inline bool names_its_root(const std::string& file) {
#ifdef _WIN32
  const bool drive = file.size() > 2 && file[1] == ':' && (file[2] == '\\' || file[2] == '/') &&
                     ((file[0] >= 'A' && file[0] <= 'Z') || (file[0] >= 'a' && file[0] <= 'z'));
  if (drive || file.rfind("\\\\", 0) == 0) return true;
#endif
  return !file.empty() && file[0] == '/';
}

inline constexpr int kMaxName = 25;
inline constexpr int kMaxCardRecords = 50;
inline constexpr int kMostTextLines = 32767;
inline constexpr int kFrameListEntries = 21;
inline constexpr int kCellWidth = 8;
inline constexpr int kFontHeight = 14;  // the viewer draws everything with the 8 x 14 font
// The viewer takes a tune's note count from the low 16 bits of its size (a
// card's as a signed number): a tune of 32768 bytes or more plays wrongly.
inline constexpr size_t kMostTuneBytes = 32767;
inline constexpr int kScreenRight = kScreenWidth - 1;
inline constexpr int kScreenBottom = kScreenHeight - 1;
inline constexpr int kBusyX = 310;
inline constexpr int kBusyY = 160;
// The help window's inside: text starts one cell in from 112, 56 and must stay
// within the inner frame at 538, 316.
inline constexpr int kHelpTextLeft = 120;
inline constexpr int kHelpCells = (538 - kHelpTextLeft) / kCellWidth;
inline constexpr int kHelpLines = (316 - 70) / kFontHeight;
// The status line covers rows 332 to 349 of every card.
inline constexpr int kStatusLineTop = kScreenBottom - kFontHeight - 3;
inline constexpr int kStatusColumns = kScreenWidth / kCellWidth;
// Help and About windows are filled with light grey.
inline constexpr int kWindowColour = 7;

// kRaw: a member stored as a file holds it, which serves wherever a name
// is asked for.
enum class MemberType { kPicture, kBusy, kFrameTable, kTune, kText, kFont, kScript, kRaw };

const char* type_name(MemberType type);

// Why a table of items whose last ones begin beyond the table's reach
// cannot be stored.
std::string beyond_table_reach(size_t items, const char* noun, size_t bytes);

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
  // A text laid out from paragraphs: where each character cell of each line
  // was written (its lines are not the file's).
  std::vector<std::vector<TextSpot>> cells;
  bool laid_out() const { return !cells.empty(); }
};

// The 1-based column (in characters) of the source line at which its
// visible cell number `cell` (0-based) is written: colour pairs take no
// cell, a \x{HH} escape one; 0 when the line has no such cell.
int column_of_cell(const std::string& source, int cell);
// The column at which byte `at` of the line's code page 866 form is
// written, and that of its first line break (\\); 0 when there is none.
int column_of_byte(const std::string& source, size_t at);
int column_of_line_break(const std::string& source);
// Where a line of a text, and its character cell `cell` when not -1, was
// written.
SourcePlace text_place(const TextInfo& info, size_t line, int cell = -1);
// A finding's place for a line of a text as a whole: the column of its
// first character (1 for an empty line).
SourcePlace line_place(const TextInfo& info, size_t line);
// "the text is drawn in light grey on the About window's light grey, the
// same colour, so it cannot be seen"
std::string poor_contrast_text(int colour, int background, const std::string& ground);

bool rect_on_screen(const Rect& r);
std::string rect_text(const Rect& r);
// What is wrong with a rectangle that is not on the screen, in numbers:
// ": the corners are swapped (x1 631 is right of x2 32)" or " does not lie
// on the screen (y2 350 is below row 349)".
std::string rect_fault(const Rect& r);
bool overlap(const Rect& a, const Rect& b);
// "16 x 8"
std::string size_text(int width, int height);
// Where something drawn at x, y in a width x height block passes the
// screen's edge: "reaches x 641, right of column 639".
std::string reach_fault(int x, int y, int width, int height);

std::string language_suffix(int language);
std::string main_script_name(int language);

// "presentation.toml:12:7"
std::string place_text(const SourcePlace& place);
// Line spacing of a card's text of n lines (the viewer packs 23 lines or more
// one pixel closer).
int card_spacing(size_t lines);

class Compiler {
 public:
  Compiler(std::string root, Findings& findings, const MemberEncoder* encode = nullptr)
      : root_(std::move(root)), findings_(findings), encode_(encode) {}
  bool run(Compilation& compilation);

 private:
  std::string path_of(const std::string& file) const {
    return names_its_root(file) ? file : root_ + "/" + file;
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
  void check_about_window(const TextInfo& info);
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
  const MemberEncoder* encode_ = nullptr;  // pictures are stored as made when set
  std::array<std::map<std::string, StoredChain>, kLibraryCount> stored_;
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
  // Cards that show a text laid out from paragraphs for another card's box,
  // which was their one finding.
  std::set<std::string> cards_shown_others_text_;
};

}  // namespace compiler
