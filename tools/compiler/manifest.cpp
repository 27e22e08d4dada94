// SPDX-License-Identifier: MIT
// Reading presentation.toml with toml++: each section becomes declarations,
// and every problem of shape (an unknown key, a wrong type, a value out of
// range) becomes a finding at the line where it was written.
#include "tools/compiler/manifest.h"

#include <toml++/toml.h>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "tools/compiler/cp866.h"
#include "tools/compiler/description_reader.h"
#include "tools/compiler/manifest_paths.h"
#include "tools/compiler/psf.h"
#include "tools/writer/source_file.h"

namespace {

constexpr std::array<const char*, 16> kColourNames = {
    "black",     "blue",          "green",     "cyan",       "red",         "magenta",
    "brown",     "light grey",    "dark grey", "light blue", "light green", "light cyan",
    "light red", "light magenta", "yellow",    "white"};

SourcePlace place_of(const toml::source_region& region) {
  return {kManifestName, static_cast<int>(region.begin.line),
          static_cast<int>(region.begin.column)};
}

// The name in the first pair of single quotes of a message, or empty.
std::string quoted_in(std::string_view text) {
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

class ManifestReader {
 public:
  ManifestReader(Findings& findings) : findings_(findings) {}

  Manifest read(const toml::table& root);

 private:
  SourcePlace at(const toml::node& node) const { return place_of(node.source()); }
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

  Findings& findings_;
  std::vector<int> languages_ = {0, 1, 2, 3};  // the presentation's, the fallback first
};

// The names a localized menu's findings write as its base name.
std::vector<std::pair<std::string, std::string>> menu_names(const std::string& localized,
                                                            const std::string& base) {
  return {{localized, base}};
}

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

bool ManifestReader::boolean_of(const toml::table& table, const char* key, bool fallback) {
  const toml::node* node = table.get(key);
  if (!node) return fallback;
  if (!node->is_boolean()) {
    error(*node, std::string("\"") + key + "\" must be true or false");
    return fallback;
  }
  return node->as_boolean()->get();
}

std::optional<uint16_t> ManifestReader::colour_of(const toml::table& table, const char* key,
                                                  uint16_t fallback) {
  const toml::node* node = table.get(key);
  if (!node) return fallback;
  if (node->is_integer()) {
    const int64_t value = node->as_integer()->get();
    if (value >= 0 && value <= 15) return static_cast<uint16_t>(value);
  } else if (node->is_string()) {
    const std::string& name = node->as_string()->get();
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

bool ManifestReader::integers_of(const toml::node& node, size_t count, std::vector<int64_t>& values,
                                 const std::string& what) {
  const toml::array* array = node.as_array();
  values.clear();
  if (array && array->size() == count) {
    for (const toml::node& element : *array) {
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
    if (language == languages_.front()) {
      std::vector<std::string> suffixes;
      for (const int l : languages_)
        suffixes.emplace_back(1, kLanguageSuffixes[static_cast<size_t>(l)]);
      for (auto&& [code, text] : *per_language) {
        const std::string word(code.str());
        if (std::find(suffixes.begin(), suffixes.end(), word) == suffixes.end()) {
          const LanguageScope of_no_language(findings_, -1, {});
          findings_.warning(place_of(code.source()),
                            section + ": " + quoted(word) + " is not a language of the " +
                                "presentation (languages = [...] in the manifest)");
        }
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
  // The string's first character is one column after its opening quote.
  const SourcePlace place = at(*chosen);
  if (!convert_text(chosen->as_string()->get(), place, place.column, out, findings_)) {
    return std::nullopt;
  }
  if (const int bad = unknown_markup_at(out); bad >= 0) {
    SourcePlace code = place;
    code.column = place.column + 1 + bad;  // exact unless escapes stand before it
    findings_.warning(code, section + ": " + unknown_markup_message(out, bad));
  }
  return out;
}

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

const toml::table* ManifestReader::section_table(const toml::table& root, const char* key) {
  const toml::node* node = root.get(key);
  if (!node) return nullptr;
  if (!node->is_table()) {
    error(*node, std::string("[") + key + "] must be a table");
    return nullptr;
  }
  return node->as_table();
}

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

bool ManifestReader::member_name(const toml::table& table, const std::string& section,
                                 std::string& name, SourcePlace& place) {
  const std::optional<std::string> value = string_of(table, "name", section, true);
  if (!value) return false;
  name = *value;
  place = at(*table.get("name"));
  return true;
}

std::optional<SpriteFrameSource> ManifestReader::frame_source(const toml::node& node,
                                                              const std::string& section) {
  SpriteFrameSource source;
  source.place = at(node);
  if (node.is_string()) {
    source.file = node.as_string()->get();
    return source;
  }
  const toml::table* table = node.as_table();
  if (!table) {
    error(node, section + ": a frame is a file name or a table (file, sheet, picture)");
    return std::nullopt;
  }
  known_keys(*table, section + " frame",
             {"file", "sheet", "size", "count", "picture", "cut", "overlay", "colours", "aspect"});
  source.aspect = aspect_of(*table, section);
  if (const auto colours = string_of(*table, "colours", section, false)) {
    if (*colours == "nearest") {
      source.mapping = ColourMapping::kNearest;
    } else if (*colours != "dither") {
      error(node, section + ": \"colours\" is \"dither\" or \"nearest\"");
    }
  }
  const auto file = string_of(*table, "file", section, false);
  const auto sheet = string_of(*table, "sheet", section, false);
  const toml::node* picture = table->get("picture");
  if (static_cast<int>(file.has_value()) + static_cast<int>(sheet.has_value()) +
          static_cast<int>(picture != nullptr) !=
      1) {
    error(node, section + ": a frame names exactly one of \"file\", \"sheet\" and \"picture\"");
    return std::nullopt;
  }
  if (file) source.file = *file;
  if (sheet) {
    source.file = *sheet;
    const toml::node* size = table->get("size");
    std::vector<int64_t> values;
    if (!size) {
      error(node, section + ": a sheet needs \"size\" = [width, height] of its frames");
      return std::nullopt;
    }
    if (!integers_of(*size, 2, values, section + ": \"size\"")) return std::nullopt;
    if (values[0] < 1 || values[1] < 1) {
      error(*size, section + ": a frame size is at least 1 x 1");
      return std::nullopt;
    }
    source.sheet_width = static_cast<int>(values[0]);
    source.sheet_height = static_cast<int>(values[1]);
    source.sheet_count =
        static_cast<int>(integer_of(*table, "count", section, false, 1, 1000).value_or(0));
  }
  if (picture) {
    source.picture = name_ref(*table, "picture", section, true);
    const std::optional<Rect> cut = rect_of(*table, "cut", section, true);
    if (!cut) return std::nullopt;
    source.cut = *cut;
    source.overlay = string_of(*table, "overlay", section, false).value_or("");
  }
  return source;
}

Aspect ManifestReader::aspect_of(const toml::table& table, const std::string& section) {
  const auto aspect = string_of(table, "aspect", section, false);
  if (!aspect) return Aspect::kDefault;
  if (*aspect == "page") return Aspect::kPage;
  if (*aspect == "screen") return Aspect::kScreen;
  error(*table.get("aspect"), section + ": \"aspect\" is \"page\" (pixel for pixel) or " +
                                  "\"screen\" (square pixels of the 4:3 screen), not " +
                                  quoted(*aspect));
  return Aspect::kDefault;
}

std::vector<SpriteFrameSource> ManifestReader::frame_sources(const toml::node& node,
                                                             const std::string& section) {
  std::vector<SpriteFrameSource> sources;
  if (const toml::array* array = node.as_array()) {
    for (const toml::node& element : *array) {
      if (auto source = frame_source(element, section)) sources.push_back(*source);
    }
  } else if (auto source = frame_source(node, section)) {
    sources.push_back(*source);
  }
  return sources;
}

std::vector<RecordDecl> ManifestReader::records(const toml::table& table,
                                                const std::string& section, bool masked_pairs) {
  std::vector<RecordDecl> out;
  for (const toml::table* record_table : table_array(table, "record")) {
    const toml::table& t = *record_table;
    const std::string where = section + " record";
    known_keys(t, where, {"at", "step", "steps", "delay", "frames"});
    RecordDecl record;
    record.place = at(t);
    std::vector<int64_t> values;
    if (const toml::node* position = t.get("at")) {
      if (integers_of(*position, 2, values, where + ": \"at\" ([x, y])")) {
        record.record.x0 = static_cast<int16_t>(values[0]);
        record.record.y0 = static_cast<int16_t>(values[1]);
      }
    } else {
      error(t, where + ": \"at\" = [x, y] is missing");
    }
    if (const toml::node* step = t.get("step")) {
      if (integers_of(*step, 2, values, where + ": \"step\" ([dx, dy])")) {
        record.record.dx = static_cast<int16_t>(values[0]);
        record.record.dy = static_cast<int16_t>(values[1]);
      }
    }
    record.record.steps =
        static_cast<int16_t>(integer_of(t, "steps", where, true, 0, 32767).value_or(0));
    record.record.delay =
        static_cast<int16_t>(integer_of(t, "delay", where, false, 0, 32767).value_or(0));
    const toml::node* frames = t.get("frames");
    const toml::array* list = frames ? frames->as_array() : nullptr;
    if (!list || list->empty()) {
      error(frames ? *frames : static_cast<const toml::node&>(t),
            where + ": \"frames\" must list at least one frame index");
    } else {
      for (const toml::node& entry : *list) {
        if (entry.is_integer() && entry.as_integer()->get() >= 0 &&
            entry.as_integer()->get() <= 32767) {
          record.record.frames.push_back(static_cast<int16_t>(entry.as_integer()->get()));
        } else if (masked_pairs && entry.is_array() && entry.as_array()->size() == 2 &&
                   (*entry.as_array())[0].is_integer() && (*entry.as_array())[1].is_integer()) {
          // [backdrop, overlay]: stored as -backdrop, overlay.
          const int64_t backdrop = (*entry.as_array())[0].as_integer()->get();
          const int64_t overlay = (*entry.as_array())[1].as_integer()->get();
          if (backdrop < 1 || backdrop > 32767 || overlay < 0 || overlay > 32767) {
            error(entry, where + ": a masked pair is [backdrop, overlay] with a backdrop of 1 " +
                             "or more");
          } else {
            record.record.frames.push_back(static_cast<int16_t>(-backdrop));
            record.record.frames.push_back(static_cast<int16_t>(overlay));
          }
        } else {
          error(entry, where + (masked_pairs
                                    ? ": a frame is an index of 0 or more, or a masked pair " +
                                          std::string("[backdrop, overlay]")
                                    : ": a frame is an index of 0 or more (a card has no masked " +
                                          std::string("pairs)")));
        }
      }
    }
    out.push_back(record);
  }
  return out;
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
    const auto name = text_of(*table, "name", section, -1);
    const auto library = string_of(*table, "library", section, true);
    const auto file = string_of(*table, "file", section, true);
    const auto kind = integer_of(*table, "kind", section, true, -32768, 32767);
    const auto items = integer_of(*table, "items", section, false, -32768, 32767);
    if (!table->get("name")) error(*table, section + ": \"name\" is missing");
    if (!name || !library || !file || !kind) continue;
    bool known = false;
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
    raw.items = static_cast<int16_t>(items.value_or(0));
    raw.file = *file;
    manifest.raws.push_back(raw);
  }
}

void ManifestReader::pictures(const toml::table& root, Manifest& manifest) {
  for (const toml::table* table : table_array(root, "picture")) {
    known_keys(*table, "[[picture]]", {"name", "file", "aspect", "kind", "description"});
    PictureDecl picture;
    picture.kind = plain_kind(*table, "[[picture]]");
    picture.place = at(*table);
    picture.aspect = aspect_of(*table, "[[picture]]");
    const auto file = string_of(*table, "file", "[[picture]]", true);
    if (!member_name(*table, "[[picture]]", picture.name, picture.place) || !file) continue;
    picture.file = *file;
    picture.description =
        read_description(*table, "[[picture]] " + clipped(picture.name), languages_, findings_);
    manifest.pictures.push_back(picture);
  }
}

void ManifestReader::sprites(const toml::table& root, Manifest& manifest) {
  if (const toml::table* busy = section_table(root, "busy")) {
    known_keys(*busy, "[busy]", {"file", "colours", "aspect", "kind"});
    SpriteDecl sprite{"Watch", LibraryId::kPictures, false, {}, at(*busy)};
    sprite.kind = plain_kind(*busy, "[busy]");
    if (const auto source = frame_source(*busy, "[busy]")) sprite.frames.push_back(*source);
    manifest.sprites.push_back(sprite);
  }
  if (const toml::table* icon = section_table(root, "icon")) {
    known_keys(*icon, "[icon]", {"frames", "kind"});
    SpriteDecl sprite{"Icon", LibraryId::kBinary, true, {}, at(*icon)};
    sprite.kind = table_kind(*icon, "[icon]");
    if (const toml::node* frames = icon->get("frames")) {
      sprite.frames = frame_sources(*frames, "[icon]");
    } else {
      error(*icon, "[icon]: \"frames\" is missing");
    }
    manifest.sprites.push_back(sprite);
  }
  for (const toml::table* table : table_array(root, "frames")) {
    known_keys(*table, "[[frames]]", {"name", "frames", "kind"});
    SpriteDecl sprite;
    sprite.kind = table_kind(*table, "[[frames]]");
    sprite.place = at(*table);
    if (!member_name(*table, "[[frames]]", sprite.name, sprite.place)) continue;
    if (const toml::node* frames = table->get("frames")) {
      sprite.frames = frame_sources(*frames, "[[frames]] " + clipped(sprite.name));
    } else {
      error(*table, "[[frames]]: \"frames\" is missing");
    }
    manifest.sprites.push_back(sprite);
  }
}

void ManifestReader::tunes(const toml::table& root, Manifest& manifest) {
  for (const toml::table* table : table_array(root, "tune")) {
    known_keys(*table, "[[tune]]", {"name", "file", "notes", "kind"});
    TuneDecl tune;
    tune.kind = plain_kind(*table, "[[tune]]");
    tune.place = at(*table);
    if (!member_name(*table, "[[tune]]", tune.name, tune.place)) continue;
    tune.file = string_of(*table, "file", "[[tune]]", false).value_or("");
    tune.notes = string_of(*table, "notes", "[[tune]]", false).value_or("");
    if (tune.file.empty() == tune.notes.empty()) {
      error(*table, "[[tune]] " + clipped(tune.name) + ": give either \"file\" or \"notes\"");
      continue;
    }
    if (const toml::node* notes = table->get("notes")) {
      tune.notes_line = at(*notes).line;
      tune.notes_column = at(*notes).column;
    }
    manifest.tunes.push_back(tune);
  }
}

std::optional<std::string> ManifestReader::language_of(const toml::table& table,
                                                       const std::string& section) {
  const auto code = string_of(table, "language", section, false);
  if (!code) return std::nullopt;
  for (const char* known : kLanguageCodes) {
    if (*code == known) return code;
  }
  error(*table.get("language"),
        section + ": language is \"en\", \"es\", \"ru\" or \"uk\", not " + quoted(*code));
  return std::nullopt;
}

void ManifestReader::texts(const toml::table& root, Manifest& manifest) {
  struct Kind {
    const char* key;
    bool localized;
    LibraryId library;
  };
  for (const Kind& kind :
       {Kind{"text", false, LibraryId::kPresent}, Kind{"translation", true, LibraryId::kPresent},
        Kind{"help", true, LibraryId::kBinary}}) {
    const std::string section = std::string("[[") + kind.key + "]]";
    for (const toml::table* table : table_array(root, kind.key)) {
      if (kind.localized) {
        known_keys(*table, section, {"name", "file", "colour", "kind", "wrap"});
      } else {
        known_keys(*table, section, {"name", "file", "colour", "language", "kind", "wrap"});
      }
      TextDecl text;
      text.kind = table_kind(*table, section);
      if (!kind.localized) text.language = language_of(*table, section).value_or("");
      if (table->get("colour")) {
        if (const auto colour = colour_of(*table, "colour", 0)) {
          text.colour_prefix = std::string("@") + "0123456789gcrmyw"[*colour];
        }
      }
      text.place = at(*table);
      text.wrap = boolean_of(*table, "wrap", false);
      text.localized = kind.localized;
      text.library = kind.library;
      const auto file = string_of(*table, "file", section, true);
      if (!member_name(*table, section, text.name, text.place) || !file) continue;
      text.file = *file;
      if (kind.localized && text.file.find("{lang}") == std::string::npos) {
        error(*table->get("file"), section + " " + clipped(text.name) +
                                       ": the file name needs {lang}, which stands for e, s, r " +
                                       "and u");
        continue;
      }
      manifest.texts.push_back(text);
    }
  }
  if (const toml::table* about = section_table(root, "about")) {
    known_keys(*about, "[about]", {"file", "kind", "wrap"});
    if (const auto file = string_of(*about, "file", "[about]", true)) {
      manifest.texts.push_back({"About", *file, false, LibraryId::kBinary, "", "", at(*about),
                                table_kind(*about, "[about]"), boolean_of(*about, "wrap", false)});
    }
  }
}

void ManifestReader::fonts(const toml::table& root, Manifest& manifest) {
  const toml::table* table = section_table(root, "fonts");
  if (table) known_keys(*table, "[fonts]", {"Font8x8", "Font8x14", "Font8x16"});
  for (int height : {8, 14, 16}) {
    FontDecl font;
    font.name = "Font8x" + std::to_string(height);
    font.height = height;
    font.place = {kManifestName, table ? at(*table).line : 0};
    font.file = default_font_path(height);
    if (table) {
      if (const auto file = string_of(*table, font.name.c_str(), "[fonts]", false)) {
        font.file = *file;
        font.place = at(*table->get(font.name));
        font.named_in_manifest = true;
      }
    }
    if (font.file.empty()) continue;  // "": binary.rpk holds no such font
    manifest.fonts.push_back(font);
  }
}

void ManifestReader::sequences(const toml::table& root, Manifest& manifest) {
  for (const toml::table* table : table_array(root, "sequence")) {
    known_keys(*table, "[[sequence]]", {"name", "scripts", "kind"});
    SequenceDecl sequence;
    sequence.kind = plain_kind(*table, "[[sequence]]");
    sequence.place = at(*table);
    if (!member_name(*table, "[[sequence]]", sequence.name, sequence.place)) continue;
    const toml::node* scripts = table->get("scripts");
    const toml::array* list = scripts ? scripts->as_array() : nullptr;
    if (!list || list->empty()) {
      error(scripts ? *scripts : static_cast<const toml::node&>(*table),
            "[[sequence]] " + clipped(sequence.name) + ": \"scripts\" must list at least one script");
      continue;
    }
    for (const toml::node& entry : *list) {
      if (entry.is_string()) {
        sequence.scripts.push_back({entry.as_string()->get(), at(entry)});
      } else {
        error(entry, "[[sequence]] " + clipped(sequence.name) + ": a script is named by a string");
      }
    }
    manifest.sequences.push_back(sequence);
  }
}

// The parts of a menu that every language shares: its place, indexes,
// colours, caption position and item rectangles. Read once, so their
// findings are made once.
MenuDecl ManifestReader::menu_common(const toml::table& table, const std::string& section,
                                     const SourcePlace& name_place) {
  MenuDecl menu;
  menu.place = name_place;
  menu.start_place = table.get("start") ? at(*table.get("start")) : name_place;
  menu.exit_place = table.get("exit") ? at(*table.get("exit")) : name_place;
  menu.start_index =
      static_cast<int>(integer_of(table, "start", section, false, -32768, 32767).value_or(0));
  menu.exit_index =
      static_cast<int>(integer_of(table, "exit", section, true, -32768, 32767).value_or(0));
  menu.page_copy = boolean_of(table, "page_copy", false);
  if (const toml::node* colours = table.get("colours")) {
    if (const toml::table* c = colours->as_table()) {
      known_keys(*c, section + " colours", {"text", "box", "highlight_text", "highlight_box"});
      menu.normal_text = colour_of(*c, "text", menu.normal_text).value_or(menu.normal_text);
      menu.normal_box = colour_of(*c, "box", menu.normal_box).value_or(menu.normal_box);
      menu.highlight_text =
          colour_of(*c, "highlight_text", menu.highlight_text).value_or(menu.highlight_text);
      menu.highlight_box =
          colour_of(*c, "highlight_box", menu.highlight_box).value_or(menu.highlight_box);
    } else {
      error(*colours,
            section + ": \"colours\" is a table (text, box, highlight_text, " + "highlight_box)");
    }
  }
  menu.caption_place = name_place;
  if (const toml::node* caption = table.get("caption")) {
    menu.caption_place = at(*caption);
    if (const toml::table* c = caption->as_table()) {
      known_keys(*c, section + " caption", {"at", "text"});
      std::vector<int64_t> values;
      if (const toml::node* position = c->get("at")) {
        if (integers_of(*position, 2, values, section + ": caption \"at\" ([x, y])")) {
          menu.caption_x = static_cast<int>(values[0]);
          menu.caption_y = static_cast<int>(values[1]);
        }
      }
    } else {
      error(*caption, section + ": \"caption\" is a table (at, text)");
    }
  }
  for (const toml::table* item_table : table_array(table, "item")) {
    known_keys(*item_table, section + " item", {"text", "script", "rect"});
    MenuItemDecl item;
    item.place = at(*item_table);
    item.rect = rect_of(*item_table, "rect", section + " item", true).value_or(Rect{});
    item.rect_place = item_table->get("rect") ? at(*item_table->get("rect")) : item.place;
    menu.items.push_back(item);
  }
  return menu;
}

void ManifestReader::menus(const toml::table& root, Manifest& manifest) {
  for (const toml::table* table : table_array(root, "menu")) {
    known_keys(*table, "[[menu]]",
               {"name", "localized", "picture", "start", "exit", "colours", "page_copy", "caption",
                "item", "kind"});
    std::string base;
    SourcePlace name_place;
    if (!member_name(*table, "[[menu]]", base, name_place)) continue;
    const bool localized = boolean_of(*table, "localized", false);
    const std::string section = "[[menu]] " + clipped(base);
    const MenuDecl common = menu_common(*table, section, name_place);
    const std::vector<int> languages = localized ? languages_ : std::vector<int>{-1};
    for (const int lang : languages) {
      MenuDecl menu = common;
      menu.kind = plain_kind(*table, section);
      menu.base = base;
      menu.language = lang;
      menu.name = lang >= 0 ? base + kLanguageSuffixes[static_cast<size_t>(lang)] : base;
      std::optional<LanguageScope> scope;
      if (lang >= 0) scope.emplace(findings_, lang, menu_names(menu.name, base));
      menu.picture = name_ref(*table, "picture", section, true, lang);
      if (const toml::node* caption = table->get("caption"); caption && caption->is_table()) {
        menu.caption =
            text_of(*caption->as_table(), "text", section + " caption", lang).value_or("");
      }
      const std::vector<const toml::table*> items = table_array(*table, "item");
      for (size_t i = 0; i < items.size() && i < menu.items.size(); ++i) {
        MenuItemDecl& item = menu.items[i];
        item.text = text_of(*items[i], "text", section + " item", lang).value_or("");
        item.script = name_ref(*items[i], "script", section + " item", false, lang);
      }
      manifest.menus.push_back(menu);
    }
  }
}

void ManifestReader::slides(const toml::table& root, Manifest& manifest) {
  for (const toml::table* table : table_array(root, "slide")) {
    known_keys(*table, "[[slide]]", {"name", "picture", "word", "kind", "description"});
    SlideDecl slide;
    slide.kind = plain_kind(*table, "[[slide]]");
    slide.place = at(*table);
    if (!member_name(*table, "[[slide]]", slide.name, slide.place)) continue;
    slide.picture = name_ref(*table, "picture", "[[slide]] " + clipped(slide.name), true);
    slide.word = static_cast<uint16_t>(
        integer_of(*table, "word", "[[slide]] " + clipped(slide.name), false, 0, 65535).value_or(0));
    slide.description = read_description(*table, "[[slide]] " + clipped(slide.name), languages_, findings_);
    manifest.slides.push_back(slide);
  }
}

void ManifestReader::cards(const toml::table& root, Manifest& manifest) {
  for (const toml::table* table : table_array(root, "card")) {
    known_keys(*table, "[[card]]",
               {"name", "picture", "tune", "box", "box_colour", "text", "translation",
                "illustration", "animation", "record", "kind", "wrap"});
    CardDecl card;
    card.kind = plain_kind(*table, "[[card]]");
    card.place = at(*table);
    if (!member_name(*table, "[[card]]", card.name, card.place)) continue;
    const std::string section = "[[card]] " + clipped(card.name);
    card.picture = name_ref(*table, "picture", section, true);
    card.tune = name_ref(*table, "tune", section, false);
    card.box = rect_of(*table, "box", section, true).value_or(Rect{});
    card.box_place = table->get("box") ? at(*table->get("box")) : card.place;
    card.box_colour = colour_of(*table, "box_colour", 7).value_or(7);
    card.text = name_ref(*table, "text", section, false);
    card.translation = name_ref(*table, "translation", section, false);
    card.illustration = name_ref(*table, "illustration", section, false);
    card.animation = name_ref(*table, "animation", section, false);
    card.records = records(*table, section, false);
    card.wrap = boolean_of(*table, "wrap", false);
    manifest.cards.push_back(card);
  }
}

void ManifestReader::animations(const toml::table& root, Manifest& manifest) {
  for (const toml::table* table : table_array(root, "animation")) {
    known_keys(*table, "[[animation]]", {"name", "frames", "record", "kind"});
    AnimationDecl animation;
    animation.kind = plain_kind(*table, "[[animation]]");
    animation.place = at(*table);
    if (!member_name(*table, "[[animation]]", animation.name, animation.place)) continue;
    const std::string section = "[[animation]] " + clipped(animation.name);
    animation.frames = name_ref(*table, "frames", section, true);
    animation.records = records(*table, section, true);
    manifest.animations.push_back(animation);
  }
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
    const auto* found = std::find(kLanguageSuffixes.begin(), kLanguageSuffixes.end(),
                                  code.size() == 1 ? code[0] : '?');
    // A wrong entry is its own finding; the others still count, so the
    // texts of the languages meant are checked as for a right list.
    if (found == kLanguageSuffixes.end()) {
      error(entry, "\"languages\" lists the letters e (English), s (Spanish), r (Russian) and " +
                       std::string("u (Ukrainian), not ") +
                       (entry.is_string() ? quoted(code) : std::string("this")));
      continue;
    }
    const int language = static_cast<int>(found - kLanguageSuffixes.begin());
    if (std::find(chosen.begin(), chosen.end(), language) != chosen.end()) {
      error(entry, "\"languages\" names " + std::string(language_name(language)) + " twice");
      continue;
    }
    chosen.push_back(language);
  }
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
  return manifest;
}

}  // namespace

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

int unknown_markup_at(const std::string& markup) {
  static constexpr std::string_view kCodes = "0123456789nafdqlxesbgcrmyw";
  for (size_t i = 0; i < markup.size(); ++i) {
    if (markup[i] != '@') continue;
    if (i + 1 == markup.size()) return -1;  // a lone "@" ends the text
    const char code = static_cast<char>(std::tolower(static_cast<unsigned char>(markup[i + 1])));
    if (kCodes.find(code) == std::string_view::npos) return static_cast<int>(i);
    ++i;
  }
  return -1;
}

std::string unknown_markup_message(const std::string& markup, int at) {
  return "\"@" + markup.substr(static_cast<size_t>(at) + 1, 1) +
         "\" is no colour code; the viewer skips both characters (colour codes: 0 to 9, g, c, " +
         "r, m, y, w, or the letters n a f d q l x e s b)";
}

// The column (1-based, in characters) of the byte at offset.
int column_of(const std::string& utf8, size_t offset) {
  int column = 1;
  for (size_t i = 0; i < offset; ++i)
    column += (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80;
  return column;
}

bool convert_text(const std::string& utf8, const SourcePlace& place, int column_offset,
                  std::string& out, Findings& findings) {
  // The viewer's lines end at a NUL byte: what stands after it would vanish.
  const size_t nul = utf8.find('\0');
  if (nul != std::string::npos) {
    findings.error(place, "column " + std::to_string(column_of(utf8, nul) + column_offset) +
                              ": a NUL byte, where the viewer would end the line");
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
    Manifest manifest = ManifestReader(findings).read(root);
    check_manifest_paths(source_root, manifest, findings);
    return manifest;
  } catch (const toml::parse_error& problem) {
    findings.error(place_of(problem.source()), explain_toml_error(problem.description()));
    return {};
  }
}
