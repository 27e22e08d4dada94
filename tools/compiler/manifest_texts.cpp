// SPDX-License-Identifier: MIT
// The text sections: card texts, their translations, help and About, and
// the fonts.
#include "tools/compiler/manifest_reader.h"

#include "tools/compiler/psf.h"

namespace compiler {

// Turns the manifest's text sections and [fonts] into the TextDecl and FontDecl entries of the
// Manifest. texts() handles three kinds of section array in one loop driven by a small table, then
// [about]; fonts() goes through the three cell heights whether or not [fonts] is there. Mistakes
// found here are reported at the node they concern, and the faulty entry is left out or loses that
// value, so reading goes on.
std::optional<std::string> ManifestReader::language_of(const toml::table& table,
                                                       const std::string& section) {
  const auto code = string_of(table, "language", section, false);
  if (!code) return std::nullopt;
  for (const char* known : kLanguageCodes) {
    if (*code == known) return code;
  }
  // The key is certain to exist here, since string_of returned a value from it.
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
      // A missing language and an unknown one both end as "".
      if (!kind.localized) text.language = language_of(*table, section).value_or("");
      if (table->get("colour")) {
        if (const auto colour = colour_of(*table, "colour", 0)) {
          // The colour indexes the string of letters: 7 gives "@7" and 12 gives "@r".
          text.colour_prefix = std::string("@") + "0123456789gcrmyw"[*colour];
        }
      }
      text.place = at(*table);
      text.wrap = boolean_of(*table, "wrap", false);
      text.localized = kind.localized;
      text.library = kind.library;
      const auto file = string_of(*table, "file", section, true);
      // "file" is looked up before this test, so a section with neither key goes through both
      // checks. member_name also moves the place from the section to its name.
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
      // The values go by position, so they must keep to the order of TextDecl's fields.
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

}  // namespace compiler
