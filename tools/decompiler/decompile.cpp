// SPDX-License-Identifier: MIT
// The decompiler: each member the viewer can reach is read through the
// member layouts of tools/writer/ and written in the manifest's terms, in the
// order the viewer reaches it from the main scripts; the tree is then
// compiled and compared with the libraries it came from.
#include "tools/decompiler/decompile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "display/display.h"
#include "tools/compiler/compile.h"
#include "tools/compiler/cp866.h"
#include "tools/decompiler/found.h"
#include "tools/decompiler/tree_files.h"
#include "tools/writer/members.h"
#include "tools/writer/output_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxPasses = 4;
// A card with more records than this is not written as a card and falls back to raw bytes.
constexpr int kMaxCardRecords = 50;
// Used as the greatest width of the busy picture, as kBusyBottom is its greatest height: a larger
// one would run off the screen from where it is drawn.
constexpr int kBusyRight = kScreenWidth - 310;  // the busy picture is drawn at 310, 160
constexpr int kBusyBottom = kScreenHeight - 160;
constexpr const char* kHelpBases[] = {"CardHelp", "AllMenu", "VertMenu", "HorizMenu"};

using MemberKey = std::pair<int, std::string>;  // library, name

// Names the compiler declares as they are: printable ASCII without blanks.
bool plain_name(const std::string& name) {
  if (name.empty() || name.size() > 25) return false;
  for (char c : name) {
    // Bytes above 127 are refused whether char is signed or not: as negative values they fall
    // under the first test, as positive ones under the second.
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

// A text of code page 866 that comes back the same through the UTF-8 the
// manifest and the text files hold.
bool writable(const std::string& cp866) {
  std::string back;
  return utf8_to_cp866(cp866_to_utf8(cp866), back, nullptr) && back == cp866;
}

// The language index of a language code, or -1.
int language_of(const std::string& code) {
  for (size_t i = 0; i < kLanguageCodes.size(); ++i) {
    if (code == kLanguageCodes[i]) return static_cast<int>(i);
  }
  return -1;
}

// The lines of a Descriptions member ("KIND NAME LL TEXT") as the TOML value
// of each description key, by kind and name: a string when only the English
// text is there, else a table by language letter. False when a line is not
// one the compiler writes.
bool read_descriptions(const std::vector<std::string>& lines,
                       std::map<std::pair<std::string, std::string>, std::string>& values) {
  std::map<std::pair<std::string, std::string>, std::array<std::string, 4>> texts;
  for (const std::string& line : lines) {
    const size_t name_at = line.find(' ');
    // When there is no first blank, npos is carried on, so the single test below covers a line
    // with either blank missing.
    const size_t code_at = name_at == std::string::npos ? name_at : line.find(' ', name_at + 1);
    // After the name come a blank, two letters of code, a blank and at least one character of
    // text. In "slide Intro LL A fox" code_at is 11, the blank after the code is at 14 and the
    // text starts at 15.
    if (code_at == std::string::npos || line.size() < code_at + 5 || line[code_at + 3] != ' ') {
      return false;
    }
    const std::string kind = line.substr(0, name_at);
    const std::string name = line.substr(name_at + 1, code_at - name_at - 1);
    const int language = language_of(line.substr(code_at + 1, 2));
    const std::string text = line.substr(code_at + 4);
    if ((kind != "picture" && kind != "slide") || !plain_name(name) || language < 0 ||
        !writable(text) || text.size() > kLongestDescription) {
      return false;
    }
    std::string& slot = texts[{kind, name}][static_cast<size_t>(language)];
    // The text is known not to be empty here, so a filled slot means a second line for the same
    // kind, name and language. The two could not both be written, and the whole member is refused.
    if (!slot.empty()) return false;
    slot = text;
  }
  for (const auto& [key, by_language] : texts) {
    // Index 0 is English. A description that exists only in another language must take the table
    // form, or its language would be lost.
    bool english_only = !by_language[0].empty();
    for (size_t i = 1; i < by_language.size(); ++i)
      english_only = english_only && by_language[i].empty();
    if (english_only) {
      values[key] = toml_string(cp866_to_utf8(by_language[0]));
      continue;
    }
    std::string table;
    for (size_t i = 0; i < by_language.size(); ++i) {
      if (by_language[i].empty()) continue;
      // The first language present opens the table and later ones follow a comma. Each key has at
      // least one text, so the table is never left without its opening brace.
      table += (table.empty() ? "{ " : ", ") + std::string(1, kLanguageSuffixes[i]) + " = " +
               toml_string(cp866_to_utf8(by_language[i]));
    }
    values[key] = table + " }";
  }
  return true;
}

// A name as the manifest writes it when a script names it.
std::string named(const std::string& cp866) {
  return toml_string(cp866_to_utf8(cp866));
}

std::string rect_text(const Rect& r) {
  return "[" + std::to_string(r.x1) + ", " + std::to_string(r.y1) + ", " + std::to_string(r.x2) +
         ", " + std::to_string(r.y2) + "]";
}

// Kinds 1 and 2 are plain data, which the viewer takes alike.
bool plain_kind(const FoundMember& member) {
  return (member.kind == 1 || member.kind == 2) && member.items == 0;
}

bool is_script(const FoundMember& member) {
  // The first byte names the script's layout. Passing here makes the member only a candidate: the
  // reader chosen in script() still decides whether the bytes follow that layout.
  if (member.bytes.empty() || !plain_kind(member)) return false;
  const char kind = static_cast<char>(member.bytes[0]);
  return kind == 'c' || kind == 'd' || kind == 'l' || kind == 'm' || kind == 's';
}

// One attempt at a tree. write() is called once, since the manifest and the bookkeeping only grow;
// afterwards owners, members and raw_notes answer questions about what was written. The found
// members and the output folder are held by reference and must outlive it.
class Decompiler {
 public:
  Decompiler(const FoundLibraries& found, const OutputFolder& tree, std::set<MemberKey> forced_raw)
      : found_(found), tree_(tree), forced_raw_(std::move(forced_raw)) {}

  // Writes the whole tree under root; false with *error on a failed write.
  bool write(std::string* error);
  const std::vector<std::string>& raw_notes() const { return raw_notes_; }
  int members() const { return static_cast<int>(emitted_.size()); }
  // The members a finding about the tree concerns: those whose section holds
  // its line of the manifest, or whose file it names.
  std::vector<MemberKey> owners(const SourcePlace& place) const;

 private:
  const FoundMember* member(LibraryId library, const std::string& name) const {
    return find_member(found_[static_cast<size_t>(library)], name);
  }
  // The guard at the head of the writers: the member exists and has no section yet. It lets
  // several scripts name one picture or text, and lets the walk come back to a script it is
  // already in.
  bool pending(LibraryId library, const std::string& name) const {
    return member(library, name) && !emitted_.count({static_cast<int>(library), name});
  }
  // False for a member whose editable form did not rebuild to the same bytes in an earlier
  // attempt.
  bool structured(LibraryId library, const std::string& name) const {
    return !forced_raw_.count({static_cast<int>(library), name});
  }
  // The member is written now: its section begins at the next line of the
  // manifest, and the files written next are its own.
  void mark(LibraryId library, const std::string& name) {
    const MemberKey key{static_cast<int>(library), name};
    emitted_.insert(key);
    // Members marked with no manifest line written between them share a section. A localized menu
    // marks its four members one after another and then writes its lines, so all four stay in
    // current_; once a line has been written, the next mark starts a new list.
    if (line_count_ + 1 != current_line_) current_.clear();
    current_line_ = line_count_ + 1;
    current_.push_back(key);
    starts_.push_back({current_line_, key});
  }
  // A file name under folder for a member name, unique in the tree.
  std::string file_for(const std::string& folder, const std::string& name,
                       const std::string& extension);
  bool put_file(const std::string& relative, const std::vector<uint8_t>& bytes);
  bool put_text(const std::string& relative, const std::string& text) {
    return put_file(relative, std::vector<uint8_t>(text.begin(), text.end()));
  }
  bool put_png(const std::string& relative, const IndexedImage& image);
  void line(const std::string& text) {
    manifest_ += text + "\n";
    ++line_count_;
  }
  // The member's kind, written only when it is not what the compiler gives
  // by default.
  void kind_line(int16_t kind, int16_t usual) {
    // The usual kind is 1 for plain data and scripts, and 3 for lists and tables.
    if (kind != usual) line("kind = " + std::to_string(kind));
  }

  void raw(LibraryId library, const std::string& name, const std::string& why);
  void picture(const std::string& name);
  void tune(const std::string& name);
  void text(const std::string& name);
  void languages();
  void descriptions();
  // The stored value is already TOML, a string or a table, so it is written as it is.
  // descriptions() has to run before the pictures and slides for the entry to be there.
  void description_line(const char* kind, const std::string& name) {
    const auto it = descriptions_.find({kind, name});
    if (it != descriptions_.end()) line("description = " + it->second);
  }
  void translation(const std::string& base);
  void help(const std::string& base);
  bool localized(LibraryId library, const std::string& base, const char* folder,
                 const char* section);
  void about();
  void fonts();
  // The frames written as files, and the frame sources that name them.
  std::string frame_sources(const std::vector<IndexedImage>& images, const std::string& stem);
  void frames(const std::string& name);
  void busy();
  void icon();
  void script(const std::string& name);
  bool sequence(const FoundMember& m);
  bool menu(const FoundMember& m);
  bool slide(const FoundMember& m);
  bool card(const FoundMember& m);
  bool animation(const FoundMember& m);
  void records(const std::string& table, const std::vector<AnimationRecordSource>& records);
  void remaining();

  const FoundLibraries& found_;
  const OutputFolder& tree_;
  std::set<MemberKey> forced_raw_;
  std::set<MemberKey> emitted_;
  // Relative paths already taken in the tree, including the {lang} patterns, which are reserved
  // though no file has that name.
  std::set<std::string> files_;
  std::string manifest_;
  // One note for each member kept raw, so their number is also the count of raw members in the
  // report.
  std::vector<std::string> raw_notes_;
  // The first failure only. The walk goes on after a failed write, and write() looks here at its
  // end.
  std::string write_error_;
  int line_count_ = 0;
  int current_line_ = -1;
  // The members of the section being written; a file put into the tree is credited to them.
  std::vector<MemberKey> current_;
  std::vector<std::pair<int, MemberKey>> starts_;  // manifest line, member
  // By relative path: the members that were current when the file was written.
  std::map<std::string, std::vector<MemberKey>> file_owners_;
  // The card texts' languages that the Languages member records, by text.
  std::map<std::string, std::string> text_languages_;
  // The description keys that the Descriptions member holds, by kind and name.
  std::map<std::pair<std::string, std::string>, std::string> descriptions_;
};

// An empty answer means that no member can be blamed, which rebuild_matches treats as a failure of
// the whole attempt.
std::vector<MemberKey> Decompiler::owners(const SourcePlace& place) const {
  if (place.file != kManifestName) {
    const auto it = file_owners_.find(place.file);
    return it == file_owners_.end() ? std::vector<MemberKey>{} : it->second;
  }
  int start = -1;
  for (const auto& [line, key] : starts_) {
    if (line <= place.line) start = std::max(start, line);
  }
  std::vector<MemberKey> keys;
  for (const auto& [line, key] : starts_) {
    if (line == start) keys.push_back(key);
  }
  return keys;
}

std::string Decompiler::file_for(const std::string& folder, const std::string& name,
                                 const std::string& extension) {
  std::string safe;
  // Taken as unsigned because std::isalnum is not defined for negative values, which code page 866
  // letters would give as signed char.
  for (unsigned char c : name)
    safe.push_back(std::isalnum(c) || c == '.' || c == '-' || c == '_' ? static_cast<char>(c)
                                                                       : '_');
  std::string candidate = folder + "/" + safe + extension;
  // Different names can become the same safe name: "A*" and "A?" both turn into "A_", and the
  // second gets "A_~2" before its extension.
  for (int n = 2; files_.count(candidate); ++n)
    candidate = folder + "/" + safe + "~" + std::to_string(n) + extension;
  // The name is reserved at once, before anything is written, so the caller may write the file at
  // any later point.
  files_.insert(candidate);
  return candidate;
}

bool Decompiler::put_file(const std::string& relative, const std::vector<uint8_t>& bytes) {
  // The owners are noted even if the write fails. The manifest has none here, since findings in it
  // are traced by line.
  if (relative != kManifestName) file_owners_[relative] = current_;
  std::string problem;
  if (tree_.write(relative, bytes, &problem)) return true;
  if (write_error_.empty()) write_error_ = problem;
  return false;
}

bool Decompiler::put_png(const std::string& relative, const IndexedImage& image) {
  std::vector<uint8_t> png;
  std::string problem;
  if (!indexed_png(image, &png, &problem)) {
    // put_file is not reached in this case, so the owners are noted here instead.
    file_owners_[relative] = current_;
    if (write_error_.empty()) write_error_ = relative + ": " + problem;
    return false;
  }
  return put_file(relative, png);
}

// The fallback that takes any member: nothing about the name or the bytes is checked, and both
// kind and items are always written, so the section needs no defaults.
void Decompiler::raw(LibraryId library, const std::string& name, const std::string& why) {
  const FoundMember* m = member(library, name);
  // Doing nothing for a member already written lets remaining() offer every member of every
  // library.
  if (!m || emitted_.count({static_cast<int>(library), name})) return;
  mark(library, name);
  // The caller's reason speaks of a layout that could not be read. A member forced raw had a
  // readable layout but did not rebuild, so its note says that instead.
  const std::string reason =
      structured(library, name) ? why : "its editable form did not build back to these bytes";
  // The folder is the library's file name without its extension, so the members of binary.rpk go
  // to raw/binary.
  const std::string stem = fs::path(library_file_name(library)).stem().string();
  const std::string file = file_for("raw/" + stem, name, ".bin");
  put_file(file, m->bytes);
  line("[[raw]]");
  line("name = " + named(name));
  line(std::string("library = \"") + library_file_name(library) + "\"");
  line("kind = " + std::to_string(m->kind));
  line("items = " + std::to_string(m->items));
  line("file = " + toml_string(file));
  line("");
  raw_notes_.push_back(std::string(library_file_name(library)) + ": \"" + cp866_to_utf8(name) +
                       "\": kept as raw bytes in " + file + " (" + reason + ")");
}

void Decompiler::picture(const std::string& name) {
  if (!pending(LibraryId::kPictures, name)) return;
  const FoundMember& m = *member(LibraryId::kPictures, name);
  IndexedImage image{kScreenWidth, kScreenHeight, {}};
  // The reader runs last, when the name and the kind are known to be usable, and it fills
  // image.pixels. If a check fails nothing has been marked yet, which raw() depends on.
  if (!structured(LibraryId::kPictures, name) || !plain_name(name) || !plain_kind(m) ||
      !read_picture(m.bytes, image.pixels)) {
    raw(LibraryId::kPictures, name, "not a full-screen picture the compiler makes");
    return;
  }
  // mark comes before the file and the lines: the file is credited to the members current at that
  // moment, and the section is taken to start at the next line.
  mark(LibraryId::kPictures, name);
  const std::string file = file_for("pictures", name, ".png");
  put_png(file, image);
  line("[[picture]]");
  line("name = " + toml_string(name));
  line("file = " + toml_string(file));
  line("aspect = \"page\"");
  kind_line(m.kind, 1);
  description_line("picture", name);
  line("");
}

void Decompiler::tune(const std::string& name) {
  if (!pending(LibraryId::kPresent, name)) return;
  const FoundMember& m = *member(LibraryId::kPresent, name);
  std::vector<Note> notes;
  if (!structured(LibraryId::kPresent, name) || !plain_name(name) || !plain_kind(m) ||
      !read_tune(m.bytes, notes)) {
    raw(LibraryId::kPresent, name, "not a tune of whole notes");
    return;
  }
  mark(LibraryId::kPresent, name);
  const std::string file = file_for("tunes", name, ".txt");
  put_text(file, tune_text(notes));
  line("[[tune]]");
  line("name = " + toml_string(name));
  line("file = " + toml_string(file));
  kind_line(m.kind, 1);
  line("");
}

// The lines of a string list, or nothing when the member is not one the
// compiler makes (it makes lists of one line or more).
std::optional<std::string> text_file(const FoundMember* m) {
  std::vector<std::string> lines;
  // A string list has kind 3 or 4 and at least one item. The null test lets callers pass the
  // result of member() unchecked.
  if (!m || (m->kind != 3 && m->kind != 4) || m->items < 1 ||
      !read_string_list(m->bytes, m->items, lines)) {
    return std::nullopt;
  }
  std::string text;
  for (const std::string& line : lines) {
    // One line that would change on the way through UTF-8 refuses the whole text, because a text
    // cannot be half raw.
    if (!writable(line)) return std::nullopt;
    text += cp866_to_utf8(line) + "\n";
  }
  return text;
}

void Decompiler::text(const std::string& name) {
  if (!pending(LibraryId::kPresent, name)) return;
  const std::optional<std::string> content = text_file(member(LibraryId::kPresent, name));
  if (!structured(LibraryId::kPresent, name) || !plain_name(name) || !content) {
    raw(LibraryId::kPresent, name, "not a text of lines the compiler makes");
    return;
  }
  mark(LibraryId::kPresent, name);
  const std::string file = file_for("texts", name, ".txt");
  put_text(file, *content);
  line("[[text]]");
  line("name = " + toml_string(name));
  line("file = " + toml_string(file));
  // The language comes from the Languages member, so languages() must have run before the first
  // text is written.
  if (const auto language = text_languages_.find(name); language != text_languages_.end())
    line("language = " + toml_string(language->second));
  kind_line(member(LibraryId::kPresent, name)->kind, 3);
  line("");
}

// The Languages member (which speech reads) back into the manifest's
// language keys: "*=xx" is the presentation's own language, written before
// any section; "NAME=xx" goes on the text of that name. A member of any other
// shape stays raw.
void Decompiler::languages() {
  // An early return writes nothing and marks nothing, so the member is still pending and
  // remaining() keeps it as raw bytes at the end of the walk.
  const FoundMember* m = member(LibraryId::kPresent, kLanguagesMember);
  if (m == nullptr || !pending(LibraryId::kPresent, kLanguagesMember) ||
      !structured(LibraryId::kPresent, kLanguagesMember) || m->kind != 3) {
    return;
  }
  std::vector<std::string> lines;
  if (!read_string_list(m->bytes, m->items, lines) || lines.empty()) return;
  std::string own;
  std::map<std::string, std::string> by_text;
  for (const std::string& entry : lines) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) return;
    const std::string name = entry.substr(0, equals);
    const std::string code = entry.substr(equals + 1);
    if (std::find_if(kLanguageCodes.begin(), kLanguageCodes.end(),
                     [&](const char* known) { return code == known; }) == kLanguageCodes.end()) {
      return;
    }
    if (name == "*") {
      // A second "*" entry, like a name given twice further down, has no form in the manifest, so
      // the member is left for the raw section.
      if (!own.empty()) return;
      own = code;
    } else if (!plain_name(name) || !by_text.emplace(name, code).second) {
      return;
    }
  }
  // Marked only when every entry has been accepted; until then by_text and own are local, and a
  // refusal leaves no trace in the texts.
  mark(LibraryId::kPresent, kLanguagesMember);
  text_languages_ = std::move(by_text);
  // A top-level key of a TOML file must stand before the first table header, or it would belong to
  // that table. This is why write() calls languages() before it opens any section.
  if (!own.empty()) {
    line("language = " + toml_string(own) + "  # the language the card texts are written in");
    line("");
  }
}

// The Descriptions member (which speech reads) back into the description
// keys of the pictures and slides; a member of any other shape stays raw.
void Decompiler::descriptions() {
  const FoundMember* m = member(LibraryId::kPresent, kDescriptionsMember);
  if (m == nullptr || !pending(LibraryId::kPresent, kDescriptionsMember) ||
      !structured(LibraryId::kPresent, kDescriptionsMember) || m->kind != 3) {
    return;
  }
  std::vector<std::string> lines;
  std::map<std::pair<std::string, std::string>, std::string> values;
  if (!read_string_list(m->bytes, m->items, lines) || lines.empty() ||
      !read_descriptions(lines, values)) {
    return;
  }
  // No line is written here: picture and slide add the description to their own sections, so this
  // has to run ahead of them.
  mark(LibraryId::kPresent, kDescriptionsMember);
  descriptions_ = std::move(values);
}

// The four languages of a localized text as one section with a {lang} file
// name, when all four are texts of one kind; false otherwise.
bool Decompiler::localized(LibraryId library, const std::string& base, const char* folder,
                           const char* section) {
  std::array<std::optional<std::string>, 4> contents;
  // Null when the first language is missing; together is then false and the loop, which reads
  // first->kind, is not entered.
  const FoundMember* first = member(library, base + kLanguageSuffixes[0]);
  bool together = plain_name(base + kLanguageSuffixes[0]) && first;
  // Stops at the first language that does not fit, so no file is written and no member marked
  // unless all four can go together.
  for (size_t language = 0; language < 4 && together; ++language) {
    const std::string name = base + kLanguageSuffixes[language];
    const FoundMember* m = member(library, name);
    contents[language] = text_file(m);
    // pending() also shows that m is not null, which the comparison of kinds at the end relies on.
    together = pending(library, name) && structured(library, name) &&
               contents[language].has_value() && m->kind == first->kind;
  }
  if (!together) return false;
  // NAME.e.txt ... NAME.u.txt, as rpk new names them; none of the four may
  // be a file another member has taken.
  const auto language_file = [](std::string pattern, size_t language) {
    return pattern.replace(pattern.find("{lang}"), 6, 1, kLanguageSuffixes[language]);
  };
  std::string pattern;
  // Each round tries another extension until none of the four names is taken:
  // "texts/Intro.{lang}.txt" first, then "texts/Intro~2.{lang}.txt". file_for cleans only the name
  // and not the extension, so the braces survive.
  for (int n = 1; pattern.empty(); ++n) {
    const std::string extension = n == 1 ? ".{lang}.txt" : "~" + std::to_string(n) + ".{lang}.txt";
    const std::string candidate = file_for(folder, base, extension);
    bool free = true;
    for (size_t language = 0; language < 4; ++language)
      free = free && files_.count(language_file(candidate, language)) == 0;
    if (free) pattern = candidate;
  }
  for (size_t language = 0; language < 4; ++language) {
    // The four marks fall on the same manifest line, so a finding in the section concerns all four
    // members. Each file is credited to the languages marked up to that point.
    mark(library, base + kLanguageSuffixes[language]);
    const std::string file = language_file(pattern, language);
    files_.insert(file);
    put_text(file, *contents[language]);
  }
  line(std::string("[[") + section + "]]");
  line("name = " + toml_string(base));
  line("file = " + toml_string(pattern));
  kind_line(first->kind, 3);
  line("");
  return true;
}

// When the four cannot share a section, each language is written on its own, as a text where its
// lines allow it and raw otherwise. Languages that do not exist are passed over.
void Decompiler::translation(const std::string& base) {
  if (localized(LibraryId::kPresent, base, "texts", "translation")) return;
  for (char suffix : kLanguageSuffixes)
    text(base + suffix);
}

// There is no section for a help text in a single language, so the fallback goes straight to raw
// bytes and not through text().
void Decompiler::help(const std::string& base) {
  if (localized(LibraryId::kBinary, base, "help", "help")) return;
  for (char suffix : kLanguageSuffixes)
    raw(LibraryId::kBinary, base + suffix, "a help text that is not in all four languages");
}

void Decompiler::about() {
  if (!pending(LibraryId::kBinary, "About")) return;
  const std::optional<std::string> content = text_file(member(LibraryId::kBinary, "About"));
  if (!structured(LibraryId::kBinary, "About") || !content) {
    raw(LibraryId::kBinary, "About", "not a text of lines the compiler makes");
    return;
  }
  mark(LibraryId::kBinary, "About");
  const std::string file = file_for("help", "About", ".txt");
  put_text(file, *content);
  line("[about]");
  line("file = " + toml_string(file));
  kind_line(member(LibraryId::kBinary, "About")->kind, 3);
  line("");
}

void Decompiler::fonts() {
  line("[fonts]");
  for (int height : {8, 14, 16}) {
    const std::string name = "Font8x" + std::to_string(height);
    const FoundMember* m = member(LibraryId::kBinary, name);
    // A font holds 256 characters of one byte for each row, so the size must be exactly 2048, 3584
    // or 4096 bytes for the heights 8, 14 and 16.
    if (m && structured(LibraryId::kBinary, name) && m->kind == 1 && m->items == 0 &&
        m->bytes.size() == static_cast<size_t>(256 * height)) {
      mark(LibraryId::kBinary, name);
      const std::string file = file_for("fonts", name, ".psf");
      put_file(file, make_psf2(m->bytes, height));
      line(name + " = " + toml_string(file));
    } else {
      // The member is not marked on this path, so remaining() still writes it as raw bytes when
      // there is one.
      line(name + " = \"\"  # binary.rpk holds no such font" +
           (m ? " (the member of this name is kept raw)" : ""));
    }
  }
  line("");
}

// With table set the member is a pointer table of image blocks, otherwise one plain image block.
// One block that cannot be read or is too large refuses the whole member.
std::optional<std::vector<IndexedImage>> frame_images(const FoundMember& m, bool table) {
  std::vector<IndexedImage> images;
  if (table) {
    std::vector<std::vector<uint8_t>> items;
    if ((m.kind != 3 && m.kind != 4) || m.items < 1 ||
        !read_pointer_table_member(m.bytes, m.items, items)) {
      return std::nullopt;
    }
    for (const std::vector<uint8_t>& item : items) {
      IndexedImage image;
      // Each frame may be as large as the screen but no larger, and its block must stay below
      // 65536 bytes.
      if (!read_image_block(item, image.width, image.height, image.pixels) ||
          image.width > kScreenWidth || image.height > kScreenHeight || item.size() >= 65536) {
        return std::nullopt;
      }
      images.push_back(std::move(image));
    }
  } else {
    IndexedImage image;
    if (!plain_kind(m) || !read_image_block(m.bytes, image.width, image.height, image.pixels) ||
        image.width > kBusyRight || image.height > kBusyBottom) {
      return std::nullopt;
    }
    images.push_back(std::move(image));
  }
  return images;
}

// Chooses among three forms: one file for a single frame, a list of files for frames of different
// sizes, and one sheet for frames of equal size. The first image is read without a check, so the
// list must not be empty.
std::string Decompiler::frame_sources(const std::vector<IndexedImage>& images,
                                      const std::string& stem) {
  bool one_size = true;
  for (const IndexedImage& image : images)
    one_size = one_size && image.width == images[0].width && image.height == images[0].height;
  if (images.size() == 1 || !one_size) {
    std::string sources = images.size() == 1 ? "" : "[\n";
    for (size_t i = 0; i < images.size(); ++i) {
      // A single frame takes the stem as its name; several are numbered from 0, as in "Name-0.png"
      // and "Name-1.png".
      const std::string file =
          file_for("frames", images.size() == 1 ? stem : stem + "-" + std::to_string(i), ".png");
      put_png(file, images[i]);
      const std::string source = "{ file = " + toml_string(file) + ", aspect = \"page\" }";
      if (images.size() == 1) return source;
      sources += "  " + source + ",\n";
    }
    return sources + "]";
  }
  // Frames of one size: a sheet, left to right and top to bottom.
  const int width = images[0].width;
  const int height = images[0].height;
  // At most 1024 pixels across, but at least one frame. Ten frames 200 wide give min(10, 5) = 5
  // across, and with a height of 100 the two rows make a sheet of 1000 by 200.
  const int across = std::max(1, std::min(static_cast<int>(images.size()), 1024 / width));
  // Rounds up so that a last row only partly filled is kept: 7 frames at 5 across give (7 + 4) / 5
  // = 2 rows.
  const int down = (static_cast<int>(images.size()) + across - 1) / across;
  IndexedImage sheet{across * width, down * height, {}};
  // Cells after the last frame keep colour 0. The count written with the sheet tells them from
  // real frames.
  sheet.pixels.assign(static_cast<size_t>(sheet.width) * sheet.height, 0);
  for (size_t i = 0; i < images.size(); ++i) {
    // Frame 7 in a sheet 5 across with frames of 200 by 100 lands in column 2 and row 1, so left
    // is 400 and top is 100.
    const int left = static_cast<int>(i) % across * width;
    const int top = static_cast<int>(i) / across * height;
    for (int y = 0; y < height; ++y) {
      std::copy_n(images[i].pixels.begin() + static_cast<std::ptrdiff_t>(y) * width, width,
                  sheet.pixels.begin() + static_cast<std::ptrdiff_t>(top + y) * sheet.width + left);
    }
  }
  const std::string file = file_for("frames", stem, ".png");
  put_png(file, sheet);
  return "{ sheet = " + toml_string(file) + ", size = [" + std::to_string(width) + ", " +
         std::to_string(height) + "], count = " + std::to_string(images.size()) +
         ", aspect = \"page\" }";
}

void Decompiler::frames(const std::string& name) {
  if (!pending(LibraryId::kPresent, name)) return;
  const FoundMember& m = *member(LibraryId::kPresent, name);
  const auto images = structured(LibraryId::kPresent, name) && plain_name(name)
                          ? frame_images(m, true)
                          : std::nullopt;
  if (!images) {
    raw(LibraryId::kPresent, name, "not a table of image blocks the compiler makes");
    return;
  }
  mark(LibraryId::kPresent, name);
  // frame_sources writes the image files as well as the text naming them, so it has to follow mark
  // for the files to be credited to this member.
  const std::string sources = frame_sources(*images, name);
  line("[[frames]]");
  line("name = " + toml_string(name));
  line("frames = " + sources);
  kind_line(m.kind, 3);
  line("");
}

// Watch is a single image block and not a table, so frame_images returns one image and front() is
// all of it.
void Decompiler::busy() {
  if (!pending(LibraryId::kPictures, "Watch")) return;
  const FoundMember& m = *member(LibraryId::kPictures, "Watch");
  const auto images =
      structured(LibraryId::kPictures, "Watch") ? frame_images(m, false) : std::nullopt;
  if (!images) {
    raw(LibraryId::kPictures, "Watch", "not an image block that fits where it is drawn");
    return;
  }
  mark(LibraryId::kPictures, "Watch");
  const std::string file = file_for("frames", "Watch", ".png");
  put_png(file, images->front());
  line("[busy]");
  line("file = " + toml_string(file));
  line("aspect = \"page\"");
  kind_line(m.kind, 1);
  line("");
}

// Unlike the busy picture, the icon is a table of blocks and may have several frames, so it goes
// through frame_sources.
void Decompiler::icon() {
  if (!pending(LibraryId::kBinary, "Icon")) return;
  const FoundMember& m = *member(LibraryId::kBinary, "Icon");
  const auto images = structured(LibraryId::kBinary, "Icon") ? frame_images(m, true) : std::nullopt;
  if (!images) {
    raw(LibraryId::kBinary, "Icon", "not a table of image blocks the compiler makes");
    return;
  }
  mark(LibraryId::kBinary, "Icon");
  const std::string sources = frame_sources(*images, "Icon");
  line("[icon]");
  line("frames = " + sources);
  kind_line(m.kind, 3);
  line("");
}

void Decompiler::records(const std::string& table, const std::vector<AnimationRecordSource>& list) {
  for (const AnimationRecordSource& record : list) {
    line("[[" + table + ".record]]");
    line("at = [" + std::to_string(record.x0) + ", " + std::to_string(record.y0) + "]");
    // A step of 0, 0 and a delay of 0 are left out of the section.
    if (record.dx != 0 || record.dy != 0)
      line("step = [" + std::to_string(record.dx) + ", " + std::to_string(record.dy) + "]");
    line("steps = " + std::to_string(record.steps));
    if (record.delay != 0) line("delay = " + std::to_string(record.delay));
    std::string frames;
    for (size_t i = 0; i < record.frames.size(); ++i) {
      if (!frames.empty()) frames += ", ";
      const int16_t entry = record.frames[i];
      // A negative entry is a backdrop, and the entry after it is the overlay: 3, -2, 5 is written
      // as 3, [2, 5].
      if (entry < 0) {
        // A backdrop at the very end of the list has no entry after it, and its overlay is written
        // as 0.
        const int overlay = i + 1 < record.frames.size() ? record.frames[i + 1] : 0;
        frames += "[" + std::to_string(-entry) + ", " + std::to_string(overlay) + "]";
        // Steps over the overlay, which would otherwise be written a second time as a frame of its
        // own.
        ++i;
      } else {
        frames += std::to_string(entry);
      }
    }
    // An empty list is written as [0], so the key always has at least one frame.
    line("frames = [" + (frames.empty() ? std::string("0") : frames) + "]");
  }
}

// The records' fields within what the manifest can say: positive steps and
// delays; frame lists of indices, and for animation scripts masked pairs of
// a backdrop of 1 or more before an overlay of 0 or more.
bool records_writable(const std::vector<AnimationRecordSource>& list, bool masked_pairs) {
  for (const AnimationRecordSource& record : list) {
    if (record.steps < 0 || record.delay < 0) return false;
    for (size_t i = 0; i < record.frames.size(); ++i) {
      const int16_t entry = record.frames[i];
      if (entry >= 0) continue;
      // -32768 is refused because its positive value does not fit in 16 bits. The overlay's index
      // must be below 21, so a negative entry at index 20 or later is refused.
      if (!masked_pairs || entry == -32768 || i + 1 >= 21) return false;
      // A missing overlay is accepted here, since records() writes it as 0.
      if (i + 1 < record.frames.size() && record.frames[i + 1] < 0) return false;
      ++i;
    }
  }
  return true;
}

bool Decompiler::sequence(const FoundMember& m) {
  std::vector<std::string> scripts;
  if (!read_sequence_script(m.bytes, scripts) || scripts.empty() ||
      !std::all_of(scripts.begin(), scripts.end(), writable)) {
    return false;
  }
  // Marked before its scripts are followed: a sequence that names itself, directly or through
  // others, then finds nothing pending and the walk ends.
  mark(LibraryId::kPresent, m.name);
  line("[[sequence]]");
  line("name = " + toml_string(m.name));
  kind_line(m.kind, 1);
  std::string list;
  for (const std::string& name : scripts)
    list += (list.empty() ? "" : ", ") + named(name);
  line("scripts = [" + list + "]");
  line("");
  // The named scripts write sections of their own, so they are followed only when this section is
  // complete. A key written after another header would belong to the wrong section.
  for (const std::string& name : scripts)
    script(name);
  return true;
}

bool colour(uint16_t value) {
  return value <= 15;
}

// A menu whose fields the manifest can say, or nothing.
std::optional<MenuScriptSource> writable_menu(const FoundMember& m) {
  MenuScriptSource menu;
  // page_copy is written as true or false, so any value above 1 could not come back and the menu
  // is refused.
  if (!read_menu_script(m.bytes, menu) || menu.page_copy > 1 || !colour(menu.normal_text) ||
      !colour(menu.normal_box) || !colour(menu.highlight_text) || !colour(menu.highlight_box) ||
      !writable(menu.picture) || !writable(menu.caption)) {
    return std::nullopt;
  }
  for (const MenuItemSource& item : menu.items) {
    if (!writable(item.text) || !writable(item.script)) return std::nullopt;
  }
  return menu;
}

// Menus that differ in their texts, names and picture alone, which one
// localized section writes.
bool same_shape(const MenuScriptSource& a, const MenuScriptSource& b) {
  // The item counts are compared first, which lets the loop below use one index for both menus.
  // Pictures, texts, scripts and captions are left out because those can be written for each
  // language.
  if (a.items.size() != b.items.size() || a.start_index != b.start_index ||
      a.exit_index != b.exit_index || a.normal_text != b.normal_text ||
      a.normal_box != b.normal_box || a.highlight_text != b.highlight_text ||
      a.highlight_box != b.highlight_box || a.page_copy != b.page_copy ||
      a.caption_x != b.caption_x || a.caption_y != b.caption_y) {
    return false;
  }
  for (size_t i = 0; i < a.items.size(); ++i) {
    const Rect& p = a.items[i].rect;
    const Rect& q = b.items[i].rect;
    if (p.x1 != q.x1 || p.y1 != q.y1 || p.x2 != q.x2 || p.y2 != q.y2) return false;
  }
  return true;
}

// One text for every language, or a table of the four when they differ.
std::string per_language(const std::vector<std::string>& values) {
  // The first value is read without a check, so the list must not be empty. A menu on its own has
  // one value and always takes the short form.
  if (std::all_of(values.begin(), values.end(),
                  [&](const std::string& value) { return value == values[0]; })) {
    return named(values[0]);
  }
  std::string out = "{ ";
  for (size_t language = 0; language < values.size(); ++language) {
    out += std::string(language ? ", " : "") + kLanguageSuffixes[language] + " = " +
           named(values[language]);
  }
  return out + " }";
}

// The menu and, when its name ends in "e" and its Spanish, Russian and
// Ukrainian siblings have its shape, the siblings with it as one localized
// section.
bool Decompiler::menu(const FoundMember& m) {
  const std::optional<MenuScriptSource> first = writable_menu(m);
  if (!first) return false;
  std::vector<MenuScriptSource> menus = {*first};
  const std::string base = m.name.substr(0, m.name.size() - 1);
  // Only the menu of the first language gathers its siblings. If one of them was already written
  // because a script named it earlier, it is no longer pending and the menus are written apart.
  if (m.name.size() > 1 && m.name.back() == kLanguageSuffixes[0]) {
    for (size_t language = 1; language < 4; ++language) {
      const std::string name = base + kLanguageSuffixes[language];
      const FoundMember* sibling = member(LibraryId::kPresent, name);
      if (!sibling || !pending(LibraryId::kPresent, name) ||
          !structured(LibraryId::kPresent, name) || !plain_name(name) || !is_script(*sibling) ||
          sibling->bytes[0] != 'm' || sibling->kind != m.kind) {
        break;
      }
      const std::optional<MenuScriptSource> menu = writable_menu(*sibling);
      if (!menu || !same_shape(*first, *menu)) break;
      menus.push_back(*menu);
    }
  }
  // It is all four or the menu alone. Siblings gathered before the loop broke off are dropped here
  // without being marked, so they are written separately when the walk reaches them.
  if (menus.size() != 4) menus.resize(1);
  const bool localized = menus.size() == 4;
  // Reads one field from each gathered menu and writes it once if they agree, or as a table by
  // language if not.
  const auto each = [&](const std::function<std::string(const MenuScriptSource&)>& field) {
    std::vector<std::string> values;
    for (const MenuScriptSource& menu : menus)
      values.push_back(field(menu));
    return per_language(values);
  };
  // All the marks come before the first line, so the members share one section and a finding there
  // sends every one of them to raw bytes.
  for (size_t language = 0; language < menus.size(); ++language) {
    mark(LibraryId::kPresent, localized ? base + kLanguageSuffixes[language] : m.name);
  }
  line("[[menu]]");
  line("name = " + toml_string(localized ? base : m.name));
  if (localized) line("localized = true");
  kind_line(m.kind, 1);
  line("picture = " + each([](const MenuScriptSource& menu) { return menu.picture; }));
  line("start = " + std::to_string(first->start_index));
  line("exit = " + std::to_string(first->exit_index));
  line("colours = { text = " + std::to_string(first->normal_text) +
       ", box = " + std::to_string(first->normal_box) +
       ", highlight_text = " + std::to_string(first->highlight_text) +
       ", highlight_box = " + std::to_string(first->highlight_box) + " }");
  line(std::string("page_copy = ") + (first->page_copy ? "true" : "false"));
  // The caption is also written when it has a position but no text, since the position is part of
  // the bytes to be restored.
  const bool any_caption =
      std::any_of(menus.begin(), menus.end(),
                  [](const MenuScriptSource& menu) { return !menu.caption.empty(); });
  if (any_caption || first->caption_x != 0 || first->caption_y != 0) {
    line("caption = { at = [" + std::to_string(first->caption_x) + ", " +
         std::to_string(first->caption_y) +
         "], text = " + each([](const MenuScriptSource& menu) { return menu.caption; }) + " }");
  }
  // The first menu's count serves for all, because same_shape let in only menus with as many
  // items.
  for (size_t i = 0; i < first->items.size(); ++i) {
    line("[[menu.item]]");
    line("text = " + each([&](const MenuScriptSource& menu) { return menu.items[i].text; }));
    // The key is left out only if the item has no script in any of the menus; if one has it, all
    // the languages are written.
    const bool any_script =
        std::any_of(menus.begin(), menus.end(),
                    [&](const MenuScriptSource& menu) { return !menu.items[i].script.empty(); });
    if (any_script) {
      line("script = " + each([&](const MenuScriptSource& menu) { return menu.items[i].script; }));
    }
    line("rect = " + rect_text(first->items[i].rect));
  }
  line("");
  // The names of every language are followed, not just the first menu's, since pictures and
  // scripts may differ between them.
  for (const MenuScriptSource& menu : menus) {
    picture(menu.picture);
    for (const MenuItemSource& item : menu.items)
      script(item.script);
  }
  return true;
}

bool Decompiler::slide(const FoundMember& m) {
  std::string picture_name;
  uint16_t word = 0;
  // The checks stand before mark, so a refused slide leaves nothing behind and script() can still
  // keep it raw.
  if (!read_slide_script(m.bytes, picture_name, word) || !writable(picture_name)) return false;
  mark(LibraryId::kPresent, m.name);
  line("[[slide]]");
  line("name = " + toml_string(m.name));
  kind_line(m.kind, 1);
  line("picture = " + named(picture_name));
  if (word != 0) line("word = " + std::to_string(word));
  description_line("slide", m.name);
  line("");
  picture(picture_name);
  return true;
}

bool Decompiler::card(const FoundMember& m) {
  CardScriptSource card;
  // Masked pairs are not allowed in a card's records, so a negative frame entry refuses the card;
  // animation() allows them.
  if (!read_card_script(m.bytes, card) || !colour(card.box_colour) ||
      card.records.size() > kMaxCardRecords || !records_writable(card.records, false)) {
    return false;
  }
  // Names of members that do not exist are accepted as long as they can be written: the manifest
  // repeats what the script says, and the calls below pass over them.
  for (const std::string* name : {&card.picture, &card.tune, &card.text, &card.translation,
                                  &card.illustration, &card.animation}) {
    if (!writable(*name)) return false;
  }
  mark(LibraryId::kPresent, m.name);
  line("[[card]]");
  line("name = " + toml_string(m.name));
  kind_line(m.kind, 1);
  line("picture = " + named(card.picture));
  // Optional names are left out when empty, while the picture is always written.
  if (!card.tune.empty()) line("tune = " + named(card.tune));
  line("box = " + rect_text(card.box));
  line("box_colour = " + std::to_string(card.box_colour));
  if (!card.text.empty()) line("text = " + named(card.text));
  if (!card.translation.empty()) line("translation = " + named(card.translation));
  if (!card.illustration.empty()) line("illustration = " + named(card.illustration));
  if (!card.animation.empty()) line("animation = " + named(card.animation));
  records("card", card.records);
  line("");
  picture(card.picture);
  if (!card.tune.empty()) tune(card.tune);
  // The text is one member, while the translation is a base name that stands for four members with
  // language suffixes.
  if (!card.text.empty()) text(card.text);
  if (!card.translation.empty()) translation(card.translation);
  if (!card.illustration.empty()) picture(card.illustration);
  if (!card.animation.empty()) frames(card.animation);
  return true;
}

bool Decompiler::animation(const FoundMember& m) {
  std::string table;
  std::vector<AnimationRecordSource> list;
  if (!read_animation_script(m.bytes, table, list) || !records_writable(list, true) ||
      !writable(table)) {
    return false;
  }
  mark(LibraryId::kPresent, m.name);
  line("[[animation]]");
  line("name = " + toml_string(m.name));
  kind_line(m.kind, 1);
  line("frames = " + named(table));
  records("animation", list);
  line("");
  // The table is written after the animation's section and only if no earlier script has brought
  // it in.
  frames(table);
  return true;
}

void Decompiler::script(const std::string& name) {
  if (!pending(LibraryId::kPresent, name)) return;
  const FoundMember& m = *member(LibraryId::kPresent, name);
  bool written = false;
  // is_script admits only the five letters handled below, so the switch needs no default. A member
  // refused here keeps written false and goes raw.
  if (structured(LibraryId::kPresent, name) && plain_name(name) && is_script(m)) {
    switch (m.bytes[0]) {
      case 'l':
        written = sequence(m);
        break;
      case 'm':
        written = menu(m);
        break;
      case 's':
        written = slide(m);
        break;
      case 'c':
        written = card(m);
        break;
      case 'd':
        written = animation(m);
        break;
    }
  }
  // The five writers return false only before they mark the member. A writer that marked and then
  // returned false would make raw() do nothing, and the member would be left out of the tree.
  if (!written) raw(LibraryId::kPresent, name, "not a script in a layout the compiler writes");
}

// The order matters: scripts go first so that what they name gets an editable form, then
// full-screen pictures, and the last loop keeps everything not yet written as raw bytes. After it
// each member of each library has its section.
void Decompiler::remaining() {
  for (const FoundMember& m : found_[static_cast<size_t>(LibraryId::kPresent)]) {
    if (is_script(m)) script(m.name);
  }
  for (const FoundMember& m : found_[static_cast<size_t>(LibraryId::kPictures)]) {
    // Only the size is tested here; picture() makes the full check and falls back to raw bytes
    // itself.
    if (m.bytes.size() == static_cast<size_t>(kPictureBytes)) picture(m.name);
  }
  for (int library = 0; library < kLibraryCount; ++library) {
    for (const FoundMember& m : found_[static_cast<size_t>(library)])
      raw(static_cast<LibraryId>(library), m.name, "data that no script names");
  }
}

bool Decompiler::write(std::string* error) {
  line("# A presentation as rpk decompile found it in its libraries. `rpk build`");
  line("# makes the same libraries again; docs/format.md (installed as");
  line("# share/doc/rpkview/format.md; man rpk-presentation) describes every section.");
  line("");
  // Both calls load tables that the later writers look up, texts for their language and pictures
  // and slides for their description, so they stand before the walk.
  languages();
  descriptions();
  line("[build]");
  line("as_found = true  # checks between members warn instead of stopping the build");
  line("");
  line("# ---- The main scripts and what they name, as the viewer reaches them ----");
  line("");
  // The first of the four takes its siblings along when they are menus of one shape, and the later
  // calls then find nothing pending.
  for (char suffix : kLanguageSuffixes)
    script(std::string("MAIN") + suffix);
  line("# ---- The title, the busy picture, the icon, the help texts and About ----");
  line("");
  tune("Title.snd");
  picture("title");
  picture("titles");
  busy();
  icon();
  for (const char* base : kHelpBases)
    help(base);
  about();
  line("# ---- Fonts (binary.rpk) ----");
  line("");
  fonts();
  line("# ---- Scripts and data that nothing above names ----");
  line("");
  remaining();
  // The manifest is collected in memory during the walk and written last, when every section is in
  // it.
  put_text("presentation.toml", manifest_);
  // Failed writes do not stop the walk, so this is where the first of them turns into a failure of
  // the attempt.
  if (!write_error_.empty()) {
    *error = write_error_;
    return false;
  }
  return true;
}

bool folder_is_empty(const fs::path& path) {
  std::error_code failure;
  // symlink_status does not follow links, so a link to an empty folder does not count as an empty
  // folder.
  return fs::is_directory(fs::symlink_status(path, failure)) &&
         fs::directory_iterator(path, failure) == fs::directory_iterator();
}

// The output's path as one absolute path without "." or ".." and without
// the trailing slash that tab completion leaves.
fs::path normalised(const std::string& out) {
  std::error_code ignored;
  fs::path path = fs::absolute(out, ignored).lexically_normal();
  if (path.filename().empty() && path.has_parent_path()) path = path.parent_path();
  return path;
}

// True when the folder at path is the current folder or holds it.
bool holds_current_folder(const fs::path& path) {
  std::error_code failure;
  const fs::path here = fs::current_path(failure);
  if (failure) return false;
  const fs::path resolved = fs::weakly_canonical(path, failure);
  if (failure) return false;
  // From /a/b, the folder /a gives "b" and /a/b itself gives ".", both of which count as holding
  // it; /a/c gives "../b" and does not.
  const fs::path inside = here.lexically_relative(resolved);
  return !inside.empty() && *inside.begin() != "..";
}

// Compiles the tree and compares: the members that do not come back alike,
// and those the compiler refuses, are added to differing; false with *error
// when a refusal concerns no member.
bool rebuild_matches(const std::string& root, const FoundLibraries& found,
                     const Decompiler& decompiler, std::set<MemberKey>& differing,
                     std::string* error) {
  Findings findings(root);
  Compilation compilation;
  // A refused build is not yet a failure: the errors are traced to members, and those are kept raw
  // in the next attempt.
  if (!compile_presentation(root, findings, compilation)) {
    for (const Finding& finding : findings.all()) {
      if (finding.severity != Severity::kError) continue;
      const std::vector<MemberKey> keys = decompiler.owners(finding.place);
      if (keys.empty()) {
        *error = "the tree written does not build: " + findings.format(finding);
        return false;
      }
      differing.insert(keys.begin(), keys.end());
    }
    return true;
  }
  const FoundLibraries rebuilt = found_in_compilation(compilation);
  for (int library = 0; library < kLibraryCount; ++library) {
    const auto& originals = found[static_cast<size_t>(library)];
    const auto& made = rebuilt[static_cast<size_t>(library)];
    for (const FoundMember& original : originals) {
      const FoundMember* again = find_member(made, original.name);
      // A member that is missing after the rebuild counts as different, just like one whose
      // content has changed.
      if (!again || !same_member(original, *again)) differing.insert({library, original.name});
    }
    for (const FoundMember& extra : made) {
      // An extra member cannot be cured by keeping something raw, since there is no original to
      // keep, so it ends the attempt with an error.
      if (!find_member(originals, extra.name)) {
        *error = std::string("the rebuilt ") + library_file_name(static_cast<LibraryId>(library)) +
                 " would hold \"" + extra.name + "\", which the original does not";
        return false;
      }
    }
  }
  return true;
}

// Makes the tree beside the output, in the folder that holds it, and renames
// it into place only when it rebuilds the libraries exactly.
bool write_tree(const FoundLibraries& found, const OutputFolder& parent, const std::string& name,
                const std::string& out, DecompileReport& report) {
  // Grows from one attempt to the next and is never cleared. Every attempt starts the tree again
  // from nothing, with the members in this set written as raw bytes.
  std::set<MemberKey> forced_raw;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    TemporaryFolder tree;
    if (!tree.make(parent, "." + name + ".decompile-", &report.error, out)) return false;
    Decompiler decompiler(found, tree.folder(), forced_raw);
    std::set<MemberKey> differing;
    std::string problem;
    // The tree is compiled only if all its files were written; problem holds the message of
    // whichever step failed.
    const bool ok = decompiler.write(&problem) &&
                    rebuild_matches(tree.path(), found, decompiler, differing, &problem);
    if (ok && differing.empty()) {
      // The output appears under its name only here, after a rebuild without differences. The
      // notes and counts are taken from this last attempt alone, so earlier ones leave none in the
      // report.
      if (!tree.replace(name, &report.error)) return false;
      for (const std::string& note : decompiler.raw_notes())
        report.warnings.push_back(note);
      report.members = decompiler.members();
      report.raw_members = static_cast<int>(decompiler.raw_notes().size());
      return true;
    }
    if (!ok) {
      report.error = problem;
      return false;
    }
    const size_t before = forced_raw.size();
    forced_raw.insert(differing.begin(), differing.end());
    // No growth means that every differing member was already raw in this attempt. Another pass
    // would write the same tree, so the loop stops and names the first of them.
    if (forced_raw.size() == before) {
      report.error =
          std::string(library_file_name(static_cast<LibraryId>(differing.begin()->first))) +
          ": \"" + differing.begin()->second + "\" does not come back exactly even as raw bytes";
      return false;
    }
  }
  report.error =
      "the rebuilt libraries still differ after " + std::to_string(kMaxPasses) + " passes";
  return false;
}

}  // namespace

bool decompile_presentation(const std::string& dir, const std::string& out, bool force,
                            DecompileReport& report) {
  const fs::path out_path = normalised(out);
  std::error_code failure;
  // These folders are refused even with force, because the output folder as a whole is replaced at
  // the end.
  if (out_path == out_path.root_path() || holds_current_folder(out_path)) {
    report.error = out + ": is the current folder or holds it; the tree goes into another folder";
    return false;
  }
  // The status of the link itself is asked for, so a link that leads nowhere also counts as
  // existing and needs force.
  if (fs::exists(fs::symlink_status(out_path, failure)) && !folder_is_empty(out_path) && !force) {
    report.error = out + ": exists and is not empty (--force replaces it)";
    return false;
  }
  // Guards the input, which replacing the output would remove. Libraries in /p/out/lib with the
  // output /p/out give "lib" and are refused, as is the same folder, which gives "."; a path
  // starting with ".." lies outside.
  const fs::path holds = fs::weakly_canonical(dir, failure)
                             .lexically_relative(fs::weakly_canonical(out_path, failure));
  if (!holds.empty() && *holds.begin() != "..") {
    report.error = out + ": holds the libraries being read; the tree goes into another folder";
    return false;
  }
  FoundLibraries found;
  if (!read_found_members(dir, found, report.warnings, &report.error)) {
    report.error = dir + "/" + report.error;
    return false;
  }
  // The folders above the output that this makes go again on a failure.
  const std::vector<std::string> made = missing_folders(out_path.parent_path().string());
  OutputFolder parent;
  // The parent folders are created by this open, after all checks have passed and the libraries
  // have been read, so a wrong call leaves the disk as it was.
  const bool written = parent.open(out_path.parent_path().string(), true, &report.error) &&
                       write_tree(found, parent, out_path.filename().string(), out, report);
  // Takes away only folders that were missing before the open; those that already existed are not
  // in the list.
  if (!written) remove_empty_folders(made);
  return written;
}
