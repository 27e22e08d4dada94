// SPDX-License-Identifier: MIT
// Sequences, menus (what every language shares, then each language's
// texts) and slides.
#include "tools/compiler/manifest_reader.h"

#include "tools/compiler/description_reader.h"

namespace compiler {
namespace {

// The names a localized menu's findings write as its base name.
std::vector<std::pair<std::string, std::string>> menu_names(const std::string& localized,
                                                            const std::string& base) {
  return {{localized, base}};
}

}  // namespace

// Collects the scripts of each sequence in the order written, which is the order of the stored
// list. A sequence without a name or without a filled "scripts" array is dropped, while an entry
// that is not a string only loses itself, so a stored sequence can hold fewer scripts than were
// listed.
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
      error(
          scripts ? *scripts : static_cast<const toml::node&>(*table),
          "[[sequence]] " + clipped(sequence.name) + ": \"scripts\" must list at least one script");
      continue;
    }
    for (const toml::node& entry : *list) {
      if (entry.is_string()) {
        // The place is that of the entry and not of the sequence, so a finding about one script in
        // a long list can point at it.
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
  // Each place starts from the key if it is written and falls back to the menu's name, so the
  // checks that come later can point somewhere even for an absent key.
  menu.start_place = table.get("start") ? at(*table.get("start")) : name_place;
  menu.exit_place = table.get("exit") ? at(*table.get("exit")) : name_place;
  // The range is that of a signed 16-bit number. The index is not compared with the number of
  // items here, as those are read further down.
  menu.start_index =
      static_cast<int>(integer_of(table, "start", section, false, -32768, 32767).value_or(0));
  menu.exit_index =
      static_cast<int>(integer_of(table, "exit", section, true, -32768, 32767).value_or(0));
  menu.page_copy = boolean_of(table, "page_copy", false);
  if (const toml::node* colours = table.get("colours")) {
    if (const toml::table* c = colours->as_table()) {
      known_keys(*c, section + " colours", {"text", "box", "highlight_text", "highlight_box"});
      // The defaults come from the initializers of MenuDecl (0, 7, 15 and 1), passed in and used
      // again if no colour comes back. A table with only box = 3 therefore gives 0, 3, 15, 1.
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
      // "text" is accepted as a key but not read here: it can differ by language, so menus() reads
      // it in its loop.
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
  // An item is pushed for each table even when its rectangle is faulty. menus() walks the same
  // tables again and pairs them with these items by position, so skipping one here would give the
  // later items the wrong texts and scripts.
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

// Reads a menu in two steps: menu_common() takes the shared parts once, then each language gets a
// copy, filled with its own name, picture, caption, item texts and scripts. One localized [[menu]]
// thus becomes several MenuDecls that share the same base.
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
    // A menu that is not localized takes one pass with language -1. A localized one takes a pass
    // for each entry of languages_, which must be filled before this runs: with an empty list the
    // menu would yield no member.
    const std::vector<int> languages = localized ? languages_ : std::vector<int>{-1};
    for (const int lang : languages) {
      MenuDecl menu = common;
      menu.kind = plain_kind(*table, section);
      menu.base = base;
      menu.language = lang;
      // The suffix is a single character appended to the base: "Main" with language 2 becomes
      // "Mainr".
      menu.name = lang >= 0 ? base + kLanguageSuffixes[static_cast<size_t>(lang)] : base;
      // The optional lets the scope exist only for a localized menu and still last to the end of
      // this pass. It has to be opened before the reads below, so that their findings are made
      // inside it.
      std::optional<LanguageScope> scope;
      if (lang >= 0) scope.emplace(findings_, lang, menu_names(menu.name, base));
      menu.picture = name_ref(*table, "picture", section, true, lang);
      // A caption that is not a table was already reported by menu_common(), so it is passed over
      // silently here instead of being reported again for each language.
      if (const toml::node* caption = table->get("caption"); caption && caption->is_table()) {
        menu.caption =
            text_of(*caption->as_table(), "text", section + " caption", lang).value_or("");
      }
      // The same tables that menu_common() read, so items[i] describes menu.items[i]. The loop
      // stops at the shorter of the two lists, which keeps both accesses in range.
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

// Makes a SlideDecl from each named [[slide]]; one without a usable name is dropped before its
// other fields are read.
void ManifestReader::slides(const toml::table& root, Manifest& manifest) {
  for (const toml::table* table : table_array(root, "slide")) {
    known_keys(*table, "[[slide]]", {"name", "picture", "word", "kind", "description"});
    SlideDecl slide;
    slide.kind = plain_kind(*table, "[[slide]]");
    slide.place = at(*table);
    if (!member_name(*table, "[[slide]]", slide.name, slide.place)) continue;
    slide.picture = name_ref(*table, "picture", "[[slide]] " + clipped(slide.name), true);
    // The range is the whole of uint16_t, so the cast keeps any accepted value; 0 stands for a
    // word that could not be read.
    slide.word = static_cast<uint16_t>(
        integer_of(*table, "word", "[[slide]] " + clipped(slide.name), false, 0, 65535)
            .value_or(0));
    // The description is read for the languages in languages_, so this too needs that list filled
    // beforehand.
    slide.description =
        read_description(*table, "[[slide]] " + clipped(slide.name), languages_, findings_);
    manifest.slides.push_back(slide);
  }
}

}  // namespace compiler
