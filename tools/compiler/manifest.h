// SPDX-License-Identifier: MIT
// The presentation's source tree as the compiler reads it: one TOML manifest
// ("presentation.toml") that declares every member and script, naming the
// files beside it. Reading the manifest checks its shape (known keys, types,
// value ranges) and converts its texts to code page 866; the cross-checks
// between members come later, once every member has been made.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/compiler/descriptions.h"
#include "tools/compiler/findings.h"
#include "tools/compiler/images.h"
#include "tools/writer/members.h"

inline constexpr const char* kManifestName = "presentation.toml";

enum class LibraryId { kPresent = 0, kPictures = 1, kBinary = 2 };
inline constexpr int kLibraryCount = 3;
const char* library_file_name(LibraryId library);  // "present.rpk", ...

// The four languages and the suffixes of localized member names.
inline constexpr std::array<char, 4> kLanguageSuffixes = {'e', 's', 'r', 'u'};
// language_name (findings.h) says which language an index is.

// A name written in the manifest, with where it was written.
struct NameRef {
  std::string name;
  SourcePlace place;
  bool empty() const { return name.empty(); }
};

// One source of frames: an image file (one frame, or a sheet cut into frames
// of a size), or a piece cut from a full-screen picture after its colours
// were mapped, optionally with an image drawn over it (the image's colour 0
// lets the piece show through).
struct SpriteFrameSource {
  std::string file;     // relative to the source tree
  int sheet_width = 0;  // a sheet: frames of this size, left to right, top to bottom
  int sheet_height = 0;
  int sheet_count = 0;  // 0: every whole frame of the sheet
  NameRef picture;      // a cut from this picture
  Rect cut;             // inclusive rectangle of the cut
  std::string overlay;  // file drawn over the cut
  ColourMapping mapping = ColourMapping::kDither;
  Aspect aspect = Aspect::kDefault;  // of a file or sheet
  SourcePlace place;
};

struct PictureDecl {
  std::string name;
  std::string file;
  Aspect aspect = Aspect::kDefault;
  SourcePlace place;
  int16_t kind = 1;         // 1 or 2, which the viewer takes alike
  Description description;  // for speech
};

// Image blocks: the busy picture (one block) and frame tables (the icon, the
// animations' frames).
struct SpriteDecl {
  std::string name;
  LibraryId library = LibraryId::kPresent;
  bool table = true;  // a frame table; false: a single image block
  std::vector<SpriteFrameSource> frames;
  SourcePlace place;
  int16_t kind = 3;  // of a table: 3 or 4, which the viewer takes alike
};

struct TuneDecl {
  std::string name;
  std::string file;    // notation file, or
  std::string notes;   // notation written in the manifest
  int notes_line = 0;  // where the notes begin: line, and the column before the first
  int notes_column = 0;
  SourcePlace place;
  int16_t kind = 1;  // 1 or 2, which the viewer takes alike
};

// A string list. A localized one names its file with "{lang}", which stands
// for e, s, r and u; its members are the name with that suffix.
struct TextDecl {
  std::string name;
  std::string file;
  bool localized = false;
  LibraryId library = LibraryId::kPresent;
  // "@" and a colour code put before every line that is not empty: the
  // viewer draws each line in the colour in force before it, which the
  // screens before may have left at anything.
  std::string colour_prefix;
  // The language a card text is written in ("en", "es", "ru", "uk"), when
  // it is not the presentation's; empty otherwise.
  std::string language;
  SourcePlace place;
  int16_t kind = 3;   // 3 or 4, which the viewer takes alike
  bool wrap = false;  // written in paragraphs, which the build breaks into lines
};

struct FontDecl {
  std::string name;  // "Font8x8", "Font8x14", "Font8x16"
  int height = 0;
  std::string file;  // relative to the source tree, or the system's default
  SourcePlace place;
  bool named_in_manifest = false;  // false: the default, which the build names
};

struct RecordDecl {
  AnimationRecordSource record;
  SourcePlace place;
};

struct SequenceDecl {
  std::string name;
  std::vector<NameRef> scripts;
  SourcePlace place;
  int16_t kind = 1;  // 1 or 2, which the viewer takes alike
};

struct MenuItemDecl {
  std::string text;  // code page 866 markup
  NameRef script;
  Rect rect;
  SourcePlace place;
  SourcePlace rect_place;
};

struct MenuDecl {
  std::string name;
  NameRef picture;
  std::vector<MenuItemDecl> items;
  int start_index = 0;
  int exit_index = 0;
  uint16_t normal_text = 0, normal_box = 7, highlight_text = 15, highlight_box = 1;
  bool page_copy = false;
  int caption_x = 0, caption_y = 0;
  std::string caption;
  std::string base;   // the name without its language suffix
  int language = -1;  // of a localized menu, else -1
  SourcePlace place;
  SourcePlace start_place;
  SourcePlace exit_place;
  SourcePlace caption_place;
  int16_t kind = 1;  // 1 or 2, which the viewer takes alike
};

struct SlideDecl {
  std::string name;
  NameRef picture;
  uint16_t word = 0;  // read by the viewer, not interpreted
  SourcePlace place;
  int16_t kind = 1;         // 1 or 2, which the viewer takes alike
  Description description;  // for speech, said in place of its picture's
};

struct CardDecl {
  std::string name;
  NameRef picture;
  NameRef tune;
  Rect box;
  SourcePlace box_place;
  uint16_t box_colour = 7;
  NameRef text;
  NameRef translation;
  NameRef illustration;
  NameRef animation;
  std::vector<RecordDecl> records;
  SourcePlace place;
  int16_t kind = 1;   // 1 or 2, which the viewer takes alike
  bool wrap = false;  // its text and translation are written in paragraphs
};

struct AnimationDecl {
  std::string name;
  NameRef frames;
  std::vector<RecordDecl> records;
  SourcePlace place;
  int16_t kind = 1;  // 1 or 2, which the viewer takes alike
};

// A member stored exactly as a file holds it, with its kind and item count:
// what an old presentation holds that no other section describes.
struct RawDecl {
  std::string name;  // code page 866
  LibraryId library = LibraryId::kPresent;
  int16_t kind = 1;
  int16_t items = 0;
  std::string file;
  SourcePlace place;
};

// The member of present.rpk that records the languages of the card texts,
// for speech: string-list lines "NAME=xx", and "*=xx" for the presentation's
// own language. Written only when the manifest names a language.
inline constexpr const char* kLanguagesMember = "Languages";
// The language codes it may hold.
inline constexpr std::array<const char*, 4> kLanguageCodes = {"en", "es", "ru", "uk"};

struct Manifest {
  // The languages the presentation is written in (indexes into
  // kLanguageSuffixes), the fallback first; every localized member exists in
  // all four, the others copied from the fallback's.
  std::vector<int> languages;
  SourcePlace languages_place;
  std::string language;  // the presentation's own language; empty: not given
  SourcePlace language_place;
  // [build] as_found = true: the tree holds a presentation as it was found
  // (written by rpk decompile), so what the checks find between its members
  // is reported as warnings and every member is made all the same.
  bool as_found = false;
  std::vector<RawDecl> raws;
  std::vector<PictureDecl> pictures;
  std::vector<SpriteDecl> sprites;
  std::vector<TuneDecl> tunes;
  std::vector<TextDecl> texts;
  std::vector<FontDecl> fonts;
  std::vector<SequenceDecl> sequences;
  std::vector<MenuDecl> menus;
  std::vector<SlideDecl> slides;
  std::vector<CardDecl> cards;
  std::vector<AnimationDecl> animations;
};

// Reads SRC/presentation.toml. Problems are added to findings; the result
// holds everything that could be read.
Manifest read_manifest(const std::string& source_root, Findings& findings);

// UTF-8 text of the source into code page 866, with a finding at place
// (column given in the message) for a character that has no place there.
bool convert_text(const std::string& utf8, const SourcePlace& place, int column_offset,
                  std::string& out, Findings& findings);

// The byte offset of the first "@" whose code is no colour, or -1, and what
// that means to the author.
int unknown_markup_at(const std::string& markup);
std::string unknown_markup_message(const std::string& markup, int at);
