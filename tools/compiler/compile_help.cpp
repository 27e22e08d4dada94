// SPDX-License-Identifier: MIT
// The members the viewer starts with and asks for by name, and the help
// and About windows their texts fill.
#include "tools/compiler/compile_passes.h"

namespace compiler {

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
      if (info.lines.size() > kHelpLines && !info.laid_out()) {
        warning({info.file, kHelpLines + 1}, "help " + quoted(name) + ": the help window shows " +
                                                 std::to_string(kHelpLines) + " lines");
      }
      for (size_t i = 0; i < info.lines.size(); ++i) {
        if (markup_cells(info.lines[i]) > kHelpCells) {
          warning(text_place(info, i), "help " + quoted(name) +
                                           ": the line is wider than the help window (" +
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
      // (a text laid out from paragraphs was told when it runs too long)
      if ((11 - n / 2 < 0 || (n - n / 2 + 13) * kFontHeight > kScreenBottom) && !info.laid_out()) {
        error({info.file, n},
              "the About window for " + std::to_string(n) + " lines leaves the screen");
      }
    }
  }
}

}  // namespace compiler
