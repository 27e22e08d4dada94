// SPDX-License-Identifier: MIT
// Reading presentation.toml with toml++: each section becomes declarations,
// and every problem of shape (an unknown key, a wrong type, a value out of
// range) becomes a finding at the line where it was written. Here are the
// readers of values every section shares, "languages", [[raw]] and [build];
// each family of sections is read in a file of its own (manifest_reader.h
// lists them).
#include "tools/compiler/manifest.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "tools/compiler/cp866.h"
#include "tools/compiler/manifest_paths.h"
#include "tools/compiler/manifest_reader.h"
#include "tools/writer/source_file.h"

namespace compiler {
namespace {

// Turns the manifest's text into a Manifest, collecting errors and warnings in Findings so that
// one bad value does not hide the next. read_manifest loads and parses the file, then gives the
// parsed tree and the raw text to a ManifestReader, whose read settles the languages before any
// other section. Sections take their values through shared helpers, which report a bad value and
// return nothing or a fallback. Texts are also converted to code page 866 and searched for unknown
// markup. Language letters missing from the shared list are gathered during reading and reported
// at its end.
constexpr std::array<const char*, 16> kColourNames = {
    "black",     "blue",          "green",     "cyan",       "red",         "magenta",
    "brown",     "light grey",    "dark grey", "light blue", "light green", "light cyan",
    "light red", "light magenta", "yellow",    "white"};

// The name in the first pair of single quotes of a message, or empty.
std::string quoted_in(std::string_view text) {
  // With no first quote, close takes over npos from open, so one test covers both a missing
  // opening and a missing closing quote. From "a 'x' and 'y'" the result is x; from "can't" it is
  // empty.
  const size_t open = text.find('\'');
  const size_t close = open == std::string_view::npos ? open : text.find('\'', open + 1);
  if (close == std::string_view::npos) return {};
  return std::string(text.substr(open + 1, close - open - 1));
}

// What a TOML syntax error means, said for an author of a manifest.
std::string explain_toml_error(std::string_view description) {
  const auto has = [&](std::string_view part) {
    return description.find(part) != std::string_view::npos;
  };
  if (has("cannot redefine existing")) {
    const std::string name = quoted_in(description);
    return quoted(name) + " is given a second time in the same table";
  }
  // "string" alone is not enough: the second condition keeps other string errors, such as an
  // unknown escape sequence, for the tests below.
  if (has("string") && (has("control characters") || has("end-of-file") || has("end-of-line"))) {
    return "the string has no closing quote on its line (a string ends on the line where it "
           "begins; write a line break in a text as \\)";
  }
  if (has("unknown escape sequence")) {
    return "the escape " + quoted_in(description) + " means nothing in a \"...\" string; write " +
           "texts with markup in single quotes ('...'), where \\ stays as written";
  }
  if (has("inline table")) {
    return "the table in braces has no closing '}' on its line (a { ... } table is written on "
           "one line)";
  }
  if (has("parsing array")) return "the list has no closing ']'";
  if (has("table header")) return "the section header has no closing ']' on its line";
  if (has("expected a comment or whitespace")) {
    return "only a comment may follow a value on its line; write each key on a line of its own";
  }
  if (has("could not determine value type")) {
    return "the value is not a string, a number, true or false, a list or a table (a string "
           "is written in quotes: \"...\")";
  }
  if (has("expected value")) return "the key has no value after its '='";
  if (has("root table") || has("expected keys")) {
    return "a line holds a key = value, a [section] or [[section]] header, or a # comment";
  }
  if (has("boolean")) return "a yes-or-no value is written true or false";
  if (has("floating-point") || has("integer")) return "the number is not written correctly";
  return "the manifest is not valid TOML: " + std::string(description);
}

// The node of "languages", or of a key misspelt for it (which has its own
// finding), so that a typing mistake is one finding, not one for every text
// of the languages it meant to leave out.
const toml::node* languages_node(const toml::table& root) {
  if (const toml::node* node = root.get("languages")) return node;
  for (auto&& [key, node] : root) {
    if (node.is_array() &&
        closest_match(std::string(key.str()), {"languages", "language"}) == "languages") {
      return &node;
    }
  }
  return nullptr;
}

}  // namespace

// The file is given as kManifestName whatever the region says, and the parser's line and column
// are narrowed to int.
SourcePlace place_of(const toml::source_region& region) {
  return {kManifestName, static_cast<int>(region.begin.line),
          static_cast<int>(region.begin.column)};
}

// Gives the place from which a string's characters are counted: its first character stands one
// column further on. For "abc" opening at column 10 that is column 10 itself, since a comes at 11.
// Triple quotes need the source text, because the parsed node no longer tells which kind of quote
// was written.
SourcePlace ManifestReader::string_start(const toml::node& node) const {
  SourcePlace place = at(node);
  // The node's line of the manifest, and the byte of its column there.
  size_t begin = 0;
  for (int line = 1; line < place.line && begin != std::string_view::npos; ++line) {
    begin = source_.find('\n', begin);
    if (begin != std::string_view::npos) ++begin;
  }
  if (begin == std::string_view::npos || place.column < 1) return place;
  std::string_view text = source_.substr(begin, source_.find('\n', begin) - begin);
  // With CRLF line ends the carriage return would otherwise count as text after the opening
  // quotes, and the test for a line ending right there would fail.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  size_t at = 0;
  // Columns count characters while at counts bytes: UTF-8 continuation bytes (10xxxxxx) move at
  // forward but leave column alone, so Cyrillic letters earlier on the line do not shift the
  // result.
  for (int column = 1; column < place.column && at < text.size(); ++at)
    column += (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
  const std::string_view opening = text.substr(at, 3);
  if (opening != "\"\"\"" && opening != "'''") return place;
  // TOML drops a newline that directly follows the opening triple quotes, so the text begins at
  // column 1 of the next line; column 0 keeps the rule that the first character is one further on.
  if (at + 3 == text.size()) return {place.file, place.line + 1, 0};
  // Moves from the first to the third quote: opening at column 10 gives 12, and the first
  // character stands at 13.
  place.column += 2;
  return place;
}

// An unknown key is only a warning and the rest of the table is still read. A new key must
// therefore be added both here, in its section's list, and to the code that reads it, or authors
// are warned about a key that works.
void ManifestReader::known_keys(const toml::table& table, const std::string& section,
                                std::initializer_list<const char*> keys) {
  const std::vector<std::string> names(keys.begin(), keys.end());
  for (auto&& [key, node] : table) {
    const std::string word(key.str());
    if (std::find(names.begin(), names.end(), word) != names.end()) continue;
    findings_.warning(place_of(key.source()),
                      section + ": unknown key " + quoted(word) + did_you_mean(word, names));
  }
}

// An empty result means either missing or of the wrong type. A missing key is reported only when
// required is set, and at the table, since there is no node to point to; a wrong type is reported
// in both cases.
std::optional<std::string> ManifestReader::string_of(const toml::table& table, const char* key,
                                                     const std::string& section, bool required) {
  const toml::node* node = table.get(key);
  if (!node) {
    if (required) findings_.error(at(table), section + ": \"" + key + "\" is missing");
    return std::nullopt;
  }
  if (!node->is_string()) {
    error(*node, section + ": \"" + key + "\" must be a string");
    return std::nullopt;
  }
  return node->as_string()->get();
}

// Both bounds are inclusive. Callers that narrow the result rely on them: raws asks for -32768 to
// 32767 and then casts to int16_t without losing anything. A value out of range is reported and
// comes back empty, like a missing one.
std::optional<int64_t> ManifestReader::integer_of(const toml::table& table, const char* key,
                                                  const std::string& section, bool required,
                                                  int64_t low, int64_t high) {
  const toml::node* node = table.get(key);
  if (!node) {
    if (required) findings_.error(at(table), section + ": \"" + key + "\" is missing");
    return std::nullopt;
  }
  if (!node->is_integer()) {
    error(*node, section + ": \"" + key + "\" must be a whole number");
    return std::nullopt;
  }
  const int64_t value = node->as_integer()->get();
  if (value < low || value > high) {
    error(*node, section + ": \"" + key + "\" must lie between " + std::to_string(low) + " and " +
                     std::to_string(high));
    return std::nullopt;
  }
  return value;
}

// A wrong type is reported and then treated as if the key were absent, so the caller gets a usable
// value either way.
bool ManifestReader::boolean_of(const toml::table& table, const char* key, bool fallback) {
  const toml::node* node = table.get(key);
  if (!node) return fallback;
  if (!node->is_boolean()) {
    error(*node, std::string("\"") + key + "\" must be true or false");
    return fallback;
  }
  return node->as_boolean()->get();
}

// A missing key yields the fallback without a finding; an empty result means that a value was
// given, was wrong and has been reported. Callers must keep the two apart.
std::optional<uint16_t> ManifestReader::colour_of(const toml::table& table, const char* key,
                                                  uint16_t fallback) {
  const toml::node* node = table.get(key);
  if (!node) return fallback;
  if (node->is_integer()) {
    const int64_t value = node->as_integer()->get();
    if (value >= 0 && value <= 15) return static_cast<uint16_t>(value);
  } else if (node->is_string()) {
    const std::string& name = node->as_string()->get();
    // The position in kColourNames is the colour's number, so the order of that table is fixed:
    // "yellow" gives 14. The comparison is exact, and "Yellow" falls through to the finding with
    // its hint.
    for (size_t i = 0; i < kColourNames.size(); ++i) {
      if (name == kColourNames[i]) return static_cast<uint16_t>(i);
    }
  }
  const std::vector<std::string> names(kColourNames.begin(), kColourNames.end());
  if (node->is_integer()) {
    error(*node, std::string("\"") + key + "\" = " + std::to_string(node->as_integer()->get()) +
                     ": " + std::to_string(node->as_integer()->get()) +
                     " is not a colour 0 to 15 (nor a name \"black\" ... \"white\")");
    return std::nullopt;
  }
  const std::string given =
      node->is_string() ? quoted(node->as_string()->get()) : std::string("a value of another kind");
  const std::string hint = node->is_string() ? did_you_mean(node->as_string()->get(), names) : "";
  error(*node, std::string("\"") + key + "\" must be a colour 0 to 15 or its name (\"black\" ... " +
                   "\"white\"), not " + given + hint);
  return std::nullopt;
}

// Succeeds only with exactly count integers that each fit 16 bits, which lets rect_of cast them
// freely. After a failure values may hold a part of the list or numbers out of range and must not
// be used.
bool ManifestReader::integers_of(const toml::node& node, size_t count, std::vector<int64_t>& values,
                                 const std::string& what) {
  const toml::array* array = node.as_array();
  values.clear();
  if (array && array->size() == count) {
    for (const toml::node& element : *array) {
      // Stopping early leaves values shorter than count, so a list like [1, 2, "x", 4] gets the
      // same finding as one of the wrong length.
      if (!element.is_integer()) break;
      values.push_back(element.as_integer()->get());
    }
  }
  if (values.size() != count) {
    error(node, what + " must be " + std::to_string(count) + " whole numbers");
    return false;
  }
  for (int64_t value : values) {
    if (value < -32768 || value > 32767) {
      error(node, what + " must hold 16-bit numbers");
      return false;
    }
  }
  return true;
}

std::optional<Rect> ManifestReader::rect_of(const toml::table& table, const char* key,
                                            const std::string& section, bool required) {
  const toml::node* node = table.get(key);
  if (!node) {
    if (required) findings_.error(at(table), section + ": \"" + key + "\" is missing");
    return std::nullopt;
  }
  std::vector<int64_t> values;
  if (!integers_of(*node, 4, values, section + ": \"" + key + "\" ([x1, y1, x2, y2])")) {
    return std::nullopt;
  }
  return Rect{static_cast<int16_t>(values[0]), static_cast<int16_t>(values[1]),
              static_cast<int16_t>(values[2]), static_cast<int16_t>(values[3])};
}

// A text is either one string for every language or a table with a string for each language
// letter. The result is in code page 866, no longer UTF-8. A missing key returns empty without a
// finding, so a caller that needs the text must report that itself, as raws does; a negative
// language means that only the plain string is accepted.
std::optional<std::string> ManifestReader::text_of(const toml::table& table, const char* key,
                                                   const std::string& section, int language) {
  const toml::node* node = table.get(key);
  if (!node) return std::nullopt;
  const toml::node* chosen = node;
  if (const toml::table* per_language = node->as_table()) {
    if (language < 0) {
      error(*node, section + ": \"" + key + "\" is given per language, but the script is not " +
                       "localized (localized = true)");
      return std::nullopt;
    }
    // The table's letters are checked only while the first language is read. Reading the same text
    // again for the other languages would otherwise repeat the findings for each of them.
    // languages_ must not be empty here; languages() replaces it only with a list that has at
    // least one entry.
    if (language == languages_.front()) {
      std::vector<std::string> suffixes;
      for (const int l : languages_)
        suffixes.emplace_back(1, kLanguageSuffixes[static_cast<size_t>(l)]);
      for (auto&& [code, text] : *per_language) {
        const std::string word(code.str());
        if (std::find(suffixes.begin(), suffixes.end(), word) != suffixes.end()) continue;
        // Tells a letter that exists but is not in this presentation's list from a word that is no
        // language letter at all: the first is kept for report_unwritten_language_texts, the
        // second is warned about at once.
        if (word.size() == 1 && std::find(kLanguageSuffixes.begin(), kLanguageSuffixes.end(),
                                          word[0]) != kLanguageSuffixes.end()) {
          // A language left out of "languages": one finding for all its texts.
          unwritten_language_texts_[word].push_back({place_of(code.source()), section});
          continue;
        }
        const LanguageScope of_no_language(findings_, -1, {});
        findings_.warning(place_of(code.source()),
                          section + ": " + quoted(word) + " is not a language of the " +
                              "presentation (languages = [...] in the manifest)");
      }
    }
    const std::string suffix(1, kLanguageSuffixes[static_cast<size_t>(language)]);
    chosen = per_language->get(suffix);
    if (!chosen) {
      error(*node, section + ": \"" + key + "\" has no " + language_name(language) + " text (" +
                       suffix + " = ...)");
      return std::nullopt;
    }
  }
  if (!chosen->is_string()) {
    error(*chosen, section + ": \"" + key + "\" must be a string");
    return std::nullopt;
  }
  std::string out;
  // The string's first character is one column after place.
  const SourcePlace place = string_start(*chosen);
  if (!convert_text(chosen->as_string()->get(), place, place.column, out, findings_)) {
    return std::nullopt;
  }
  // Searched after the conversion, when each character is one byte, so the offset can be added to
  // a column. It is only a warning: the text is returned with its markup unchanged.
  if (const int bad = unknown_markup_at(out); bad >= 0) {
    SourcePlace code = place;
    code.column = place.column + 1 + bad;  // exact unless escapes stand before it
    findings_.warning(code, section + ": " + unknown_markup_message(out, bad));
  }
  return out;
}

// A key that is absent gives an empty NameRef without a place. A key that is present but unusable
// gives an empty name with its place, its finding having been made by text_of.
NameRef ManifestReader::name_ref(const toml::table& table, const char* key,
                                 const std::string& section, bool required, int language) {
  const toml::node* node = table.get(key);
  if (!node) {
    if (required) findings_.error(at(table), section + ": \"" + key + "\" is missing");
    return {};
  }
  const std::optional<std::string> text = text_of(table, key, section, language);
  return {text.value_or(""), at(*node)};
}

// Null covers both a missing section and one that is not a table; only the second is reported. The
// pointer leads into root and is valid no longer than root is.
const toml::table* ManifestReader::section_table(const toml::table& root, const char* key) {
  const toml::node* node = root.get(key);
  if (!node) return nullptr;
  if (!node->is_table()) {
    error(*node, std::string("[") + key + "] must be a table");
    return nullptr;
  }
  return node->as_table();
}

// An entry of the wrong kind is reported and left out while the others are kept in the order
// written. A single [raw] header makes a table, not an array, and is answered with the hint to
// write [[raw]]. The pointers lead into root, which must outlive them.
std::vector<const toml::table*> ManifestReader::table_array(const toml::table& root,
                                                            const char* key) {
  std::vector<const toml::table*> tables;
  const toml::node* node = root.get(key);
  if (!node) return tables;
  const toml::array* array = node->as_array();
  if (!array) {
    error(*node, std::string("\"") + key + "\" must be written as [[" + key + "]] sections");
    return tables;
  }
  for (const toml::node& element : *array) {
    if (element.is_table()) {
      tables.push_back(element.as_table());
    } else {
      error(element, std::string("each \"") + key + "\" entry must be a table");
    }
  }
  return tables;
}

// Takes the name by string_of, so a table of names per language is refused and nothing is
// converted to code page 866. name and place are set only when the result is true.
bool ManifestReader::member_name(const toml::table& table, const std::string& section,
                                 std::string& name, SourcePlace& place) {
  const std::optional<std::string> value = string_of(table, "name", section, true);
  if (!value) return false;
  name = *value;
  place = at(*table.get("name"));
  return true;
}

void ManifestReader::raws(const toml::table& root, Manifest& manifest) {
  if (const toml::table* build = section_table(root, "build")) {
    known_keys(*build, "[build]", {"as_found"});
    manifest.as_found = boolean_of(*build, "as_found", false);
  }
  for (const toml::table* table : table_array(root, "raw")) {
    const std::string section = "[[raw]]";
    known_keys(*table, section, {"name", "library", "kind", "items", "file"});
    RawDecl raw;
    raw.place = at(*table);
    // All values are read before any is judged, so one entry with several mistakes gets all its
    // findings in one run. The entry is then dropped if a required value is unusable.
    const auto name = text_of(*table, "name", section, -1);
    const auto library = string_of(*table, "library", section, true);
    const auto file = string_of(*table, "file", section, true);
    const auto kind = integer_of(*table, "kind", section, true, -32768, 32767);
    const auto items = integer_of(*table, "items", section, false, -32768, 32767);
    // text_of says nothing about a missing key, so it is reported here; a name that is present but
    // wrong already has its finding.
    if (!table->get("name")) error(*table, section + ": \"name\" is missing");
    if (!name || !library || !file || !kind) continue;
    bool known = false;
    // The names accepted are those library_file_name returns for ids below kLibraryCount, compared
    // exactly. A new library needs its case there and a new wording of the finding below.
    for (int id = 0; id < kLibraryCount; ++id) {
      if (*library == library_file_name(static_cast<LibraryId>(id))) {
        raw.library = static_cast<LibraryId>(id);
        known = true;
      }
    }
    if (!known) {
      error(*table->get("library"),
            section + ": \"library\" is \"present.rpk\", \"pictures.rpk\" or \"binary.rpk\"");
      continue;
    }
    raw.name = *name;
    raw.place = at(*table->get("name"));
    raw.kind = static_cast<int16_t>(*kind);
    // items is optional: left out, or reported as wrong, it becomes 0 and the entry is kept.
    raw.items = static_cast<int16_t>(items.value_or(0));
    raw.file = *file;
    manifest.raws.push_back(raw);
  }
}

// Must run before any section that reads texts, since text_of checks against languages_. Both
// languages_ and the manifest's copy change only if at least one entry is right; otherwise the
// languages set before stay in force. The order written is kept, and the first is the fallback.
void ManifestReader::languages(const toml::table& root, Manifest& manifest) {
  manifest.languages = languages_;
  const toml::node* node = languages_node(root);
  if (!node) return;
  manifest.languages_place = at(*node);
  const toml::array* list = node->as_array();
  std::vector<int> chosen;
  bool ok = list != nullptr && !list->empty();
  for (size_t i = 0; ok && i < list->size(); ++i) {
    const toml::node& entry = (*list)[i];
    const std::string code = entry.is_string() ? entry.as_string()->get() : std::string();
    // An entry that is not a string, or not exactly one character long, is looked up as '?', which
    // stands for no language, so it ends in the same finding as a wrong letter.
    const auto* found = std::find(kLanguageSuffixes.begin(), kLanguageSuffixes.end(),
                                  code.size() == 1 ? code[0] : '?');
    // A wrong entry is its own finding; the others still count, so the
    // texts of the languages meant are checked as for a right list.
    if (found == kLanguageSuffixes.end()) {
      error(entry, "\"languages\" lists the letters e (English), s (Spanish), r (Russian) and " +
                       std::string("u (Ukrainian), not ") +
                       (entry.is_string() ? quoted(code) : std::string("this")));
      languages_miswritten_ = true;
      continue;
    }
    const int language = static_cast<int>(found - kLanguageSuffixes.begin());
    // The repeat is reported and skipped, so ["e", "r", "e"] still gives the two languages e and
    // r.
    if (std::find(chosen.begin(), chosen.end(), language) != chosen.end()) {
      error(entry, "\"languages\" names " + std::string(language_name(language)) + " twice");
      continue;
    }
    chosen.push_back(language);
  }
  // The list had entries but none was usable. Each already has its finding, so the general one
  // below is not added.
  if (ok && chosen.empty()) return;
  if (!ok) {
    error(*node,
          "\"languages\" is a list of one to four language letters, the fallback "
          "first: [\"e\", \"r\"]");
    return;
  }
  languages_ = chosen;
  manifest.languages = chosen;
}

// The order matters at both ends: languages comes first because the texts of later sections are
// checked against it, and the report of unwritten languages comes last because those sections fill
// its list. A new section needs its name in the list of known keys as well as a call here.
Manifest ManifestReader::read(const toml::table& root) {
  known_keys(
      root, "the manifest",
      {"languages", "language", "picture", "busy", "icon", "frames", "tune", "text", "translation",
       "help", "about", "fonts", "sequence", "menu", "slide", "card", "animation", "raw", "build"});
  Manifest manifest;
  languages(root, manifest);
  manifest.language = language_of(root, "the manifest").value_or("");
  if (const toml::node* language = root.get("language")) manifest.language_place = at(*language);
  raws(root, manifest);
  pictures(root, manifest);
  sprites(root, manifest);
  tunes(root, manifest);
  texts(root, manifest);
  fonts(root, manifest);
  sequences(root, manifest);
  menus(root, manifest);
  slides(root, manifest);
  cards(root, manifest);
  animations(root, manifest);
  report_unwritten_language_texts();
  return manifest;
}

// "[[menu]] MAIN caption: "s" is not a language of the presentation
// (languages = [...] in the manifest); so too at lines 129 and 134"
void ManifestReader::report_unwritten_language_texts() {
  // Which language a wrong letter meant is not known: its texts are not
  // reported as well.
  if (languages_miswritten_) return;
  constexpr size_t kLinesNamed = 5;
  const LanguageScope of_no_language(findings_, -1, {});
  // Makes one warning for each letter, placed at its first text; the others are named by line
  // only. With three texts the message ends in two line numbers.
  for (const auto& [word, texts] : unwritten_language_texts_) {
    std::vector<std::string> lines;
    for (size_t i = 1; i < texts.size() && lines.size() < kLinesNamed; ++i)
      lines.push_back(std::to_string(texts[i].first.line));
    // The first text and five lines are already accounted for, so eight texts add "2 more" after
    // the five numbers.
    if (texts.size() > kLinesNamed + 1)
      lines.push_back(std::to_string(texts.size() - 1 - kLinesNamed) + " more");
    std::string also;
    if (!lines.empty())
      also = std::string("; so too at line") + (texts.size() > 2 ? "s " : " ") + spoken_list(lines);
    findings_.warning(texts.front().first, texts.front().second + ": " + quoted(word) +
                                               " is not a language of the presentation " +
                                               "(languages = [...] in the manifest)" + also);
  }
}

}  // namespace compiler

// These names are also what an author writes as "library" in a [[raw]] section, so changing one
// here changes what manifests are accepted.
const char* library_file_name(LibraryId library) {
  switch (library) {
    case LibraryId::kPresent:
      return "present.rpk";
    case LibraryId::kPictures:
      return "pictures.rpk";
    case LibraryId::kBinary:
      return "binary.rpk";
  }
  return "";
}

// Returns the byte offset of the first "@" whose next character is no code, or -1 if there is
// none. Capitals count like small letters. In "@gHi @z" the result is 5.
int unknown_markup_at(const std::string& markup) {
  static constexpr std::string_view kCodes = "0123456789nafdqlxesbgcrmyw";
  for (size_t i = 0; i < markup.size(); ++i) {
    if (markup[i] != '@') continue;
    if (i + 1 == markup.size()) return -1;  // a lone "@" ends the text
    const char code = static_cast<char>(std::tolower(static_cast<unsigned char>(markup[i + 1])));
    if (kCodes.find(code) == std::string_view::npos) return static_cast<int>(i);
    // Steps over the code so that a pair is read as one unit.
    ++i;
  }
  return -1;
}

// at must be an offset returned by unknown_markup_at, that is, of an "@" with a character after
// it.
std::string unknown_markup_message(const std::string& markup, int at) {
  return "\"@" + markup.substr(static_cast<size_t>(at) + 1, 1) +
         "\" is no colour code; the viewer skips both characters (colour codes: 0 to 9, g, c, " +
         "r, m, y, w, or the letters n a f d q l x e s b)";
}

// The column (1-based, in characters) of the byte at offset.
int column_of(const std::string& utf8, size_t offset) {
  // Continuation bytes are not counted: after two Cyrillic letters, four bytes in UTF-8, offset 4
  // is column 3.
  int column = 1;
  for (size_t i = 0; i < offset; ++i)
    column += (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80;
  return column;
}

// column_offset is added to the 1-based column within the string, so a caller passes the column
// just before the first character, as text_of does with string_start. On failure one finding has
// been made for the first obstacle, and out must not be used.
bool convert_text(const std::string& utf8, const SourcePlace& place, int column_offset,
                  std::string& out, Findings& findings) {
  // The viewer's lines end at a NUL byte: what stands after it would vanish.
  const size_t nul = utf8.find('\0');
  if (nul != std::string::npos) {
    SourcePlace at = place;
    at.column = column_of(utf8, nul) + column_offset;
    findings.error(at, "a NUL byte, where the viewer would end the line");
    return false;
  }
  Cp866Failure failure;
  if (utf8_to_cp866(utf8, out, &failure)) return true;
  SourcePlace character = place;
  character.column = failure.column + column_offset;
  findings.error(character,
                 describe_character(failure) +
                     (failure.malformed ? " is not UTF-8" : " has no place in code page 866"));
  return false;
}

// When the file cannot be read or is not valid TOML, an empty Manifest comes back and the reason
// stands only in findings. The caller must look there before using the result.
Manifest read_manifest(const std::string& source_root, Findings& findings) {
  const std::string path = source_root + "/" + kManifestName;
  std::string content;
  std::string problem;
  if (!read_source_file(path, kMostSourceTextBytes, content, &problem)) {
    findings.error({kManifestName, 0}, "cannot read the manifest: " + problem);
    return {};
  }
  try {
    const toml::table root =
        toml::parse(std::string_view(content), std::string_view(kManifestName));
    // The reader gets content next to the parsed tree because string_start looks up the opening
    // quotes in the text itself. The paths are checked only once the whole manifest has been read.
    Manifest manifest = compiler::ManifestReader(findings, content).read(root);
    check_manifest_paths(source_root, manifest, findings);
    return manifest;
  } catch (const toml::parse_error& problem) {
    findings.error(compiler::place_of(problem.source()),
                   compiler::explain_toml_error(problem.description()));
    return {};
  }
}
