// SPDX-License-Identifier: MIT
// Inside the manifest's reading: the ManifestReader whose read() takes the
// sections in order, with the readers of values every section shares
// (manifest.cpp). Each family of sections is read in a file of its own,
// where a new key or shape check of that kind goes:
//   manifest_pictures.cpp  [[picture]], [busy], [icon], [[frames]] and their frames
//   manifest_tunes.cpp     [[tune]]
//   manifest_texts.cpp     [[text]], [[translation]], [[help]], [about], [fonts]
//   manifest_menus.cpp     [[sequence]], [[menu]] and its items, [[slide]]
//   manifest_cards.cpp     [[card]], [[animation]] and their records
#pragma once

#include <toml++/toml.h>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/compiler/manifest.h"

namespace compiler {

SourcePlace place_of(const toml::source_region& region);

class ManifestReader {
 public:
  // source: the manifest's text, for where a string's characters begin.
  ManifestReader(Findings& findings, std::string_view source)
      : findings_(findings), source_(source) {}

  Manifest read(const toml::table& root);

 private:
  SourcePlace at(const toml::node& node) const { return place_of(node.source()); }
  // The place just before a string value's first character: its opening
  // quote for "..." and '...', the last of the three for a string in triple
  // quotes, and the end of their line when a line break follows them (one
  // that TOML leaves out of the string).
  SourcePlace string_start(const toml::node& node) const;
  void error(const toml::node& node, const std::string& message) {
    findings_.error(at(node), message);
  }

  // Warns about keys that the section does not know, which are mostly typing
  // mistakes that would otherwise pass silently.
  void known_keys(const toml::table& table, const std::string& section,
                  std::initializer_list<const char*> keys);

  std::optional<std::string> string_of(const toml::table& table, const char* key,
                                       const std::string& section, bool required);
  std::optional<int64_t> integer_of(const toml::table& table, const char* key,
                                    const std::string& section, bool required, int64_t low,
                                    int64_t high);
  bool boolean_of(const toml::table& table, const char* key, bool fallback);
  // "language": one of the codes of kLanguageCodes.
  std::optional<std::string> language_of(const toml::table& table, const std::string& section);
  std::optional<uint16_t> colour_of(const toml::table& table, const char* key, uint16_t fallback);
  bool integers_of(const toml::node& node, size_t count, std::vector<int64_t>& values,
                   const std::string& what);
  std::optional<Rect> rect_of(const toml::table& table, const char* key, const std::string& section,
                              bool required);
  NameRef name_ref(const toml::table& table, const char* key, const std::string& section,
                   bool required, int language = -1);
  // A text in the manifest, possibly given per language as a table of e, s,
  // r and u; language -1 allows a plain string only.
  std::optional<std::string> text_of(const toml::table& table, const char* key,
                                     const std::string& section, int language);
  const toml::table* section_table(const toml::table& root, const char* key);
  std::vector<const toml::table*> table_array(const toml::table& root, const char* key);

  // Reads "name"; the declaration's place becomes the line of its name.
  bool member_name(const toml::table& table, const std::string& section, std::string& name,
                   SourcePlace& place);
  std::vector<SpriteFrameSource> frame_sources(const toml::node& node, const std::string& section);
  std::optional<SpriteFrameSource> frame_source(const toml::node& node, const std::string& section);
  std::vector<RecordDecl> records(const toml::table& table, const std::string& section,
                                  bool masked_pairs);
  Aspect aspect_of(const toml::table& table, const std::string& section);
  MenuDecl menu_common(const toml::table& table, const std::string& section,
                       const SourcePlace& name_place);
  void languages(const toml::table& root, Manifest& manifest);

  // kind = 1 or 2 of a plain member (1 unless given).
  int16_t plain_kind(const toml::table& table, const std::string& section) {
    return static_cast<int16_t>(integer_of(table, "kind", section, false, 1, 2).value_or(1));
  }
  // kind = 3 or 4 of a pointer-table member (3 unless given).
  int16_t table_kind(const toml::table& table, const std::string& section) {
    return static_cast<int16_t>(integer_of(table, "kind", section, false, 3, 4).value_or(3));
  }
  void raws(const toml::table& root, Manifest& manifest);
  void pictures(const toml::table& root, Manifest& manifest);
  void sprites(const toml::table& root, Manifest& manifest);
  void tunes(const toml::table& root, Manifest& manifest);
  void texts(const toml::table& root, Manifest& manifest);
  void fonts(const toml::table& root, Manifest& manifest);
  void sequences(const toml::table& root, Manifest& manifest);
  void menus(const toml::table& root, Manifest& manifest);
  void slides(const toml::table& root, Manifest& manifest);
  void cards(const toml::table& root, Manifest& manifest);
  void animations(const toml::table& root, Manifest& manifest);

  // Texts given in a language the presentation is not written in, by its
  // letter: where each was given, and in which section.
  void report_unwritten_language_texts();

  Findings& findings_;
  std::string_view source_;
  std::vector<int> languages_ = {0, 1, 2, 3};  // the presentation's, the fallback first
  std::map<std::string, std::vector<std::pair<SourcePlace, std::string>>> unwritten_language_texts_;
  bool languages_miswritten_ = false;  // "languages" holds a letter of no language
};

}  // namespace compiler
