// SPDX-License-Identifier: MIT
// The members the viewer starts with and asks for by name, and the help
// and About windows their texts fill.
#include "tools/compiler/compile_passes.h"

namespace compiler {
namespace {

// The About window is sized from the text: s cells either side of the
// screen's middle for its longest line (counted with its colour codes), and
// rows above and below the middle for its lines.
struct AboutWindow {
  int left = 0;
  int right = 0;
  int top_row = 0;  // in lines of text
  int bottom = 0;   // in pixels
  bool fits_across() const { return right <= kScreenRight && left >= 0; }
  bool fits_down() const { return top_row >= 0 && bottom <= kScreenBottom; }
};

// For 40 characters s is 21, so the window runs from cell 19 to cell 62. The right side meets the
// edge first: 75 characters put it at cell 79, 76 at cell 80, just past an 80-column screen. An
// odd line goes to the lower half: 10 lines give top row 6 and bottom row 18, 11 lines give 6 and
// 19.
AboutWindow about_window(size_t widest, int lines) {
  const int s = static_cast<int>(widest) / 2 + 1;
  return {(40 - s) * kCellWidth, (41 + s) * kCellWidth, 11 - lines / 2,
          (lines - lines / 2 + 13) * kFontHeight};
}

}  // namespace

// Looks up the members the viewer asks for by fixed names and sorts what is absent by its effect:
// an error through need, a warning for a visible gap, or one shared note through optional. Each
// lookup also marks the member as used. It ends by measuring the help and About texts.
void Compiler::check_fixed_members() {
  const SourcePlace top = manifest_line(1);
  const SourcePlace manifest{kManifestName, 0};
  const auto exists = [&](LibraryId library, const std::string& name, MemberType type) {
    const auto& names = declared_[static_cast<size_t>(library)];
    const auto it = names.find(name);
    // Marked before the type is compared, so a member of the wrong type still counts as used. A
    // raw member passes for whatever type is asked, as its type says nothing about its content.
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
    // The help of cards is needed only when there are cards, and that of menus below only when
    // there are menus, so a small presentation can leave them out.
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
    // Absent members are only collected here, so that they end up in one note and not in a warning
    // each.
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
  // Called for the marking alone, with the results dropped: the four language numbers are tried
  // whether or not the manifest lists them, so that these help texts count as used in each
  // language.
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

// Measures the texts that fill the help and About windows. Help texts are known by the start of
// their name, which takes in every language suffix, and a text counts only if binary.rpk declares
// its name, since texts_ also holds the texts of cards.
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
      // Lines count from 0, so index kHelpLines is the first one not shown, and the finding points
      // there. The test of the size comes first and guarantees that this line exists.
      if (info.lines.size() > kHelpLines && !info.laid_out()) {
        warning(line_place(info, kHelpLines),
                "help " + quoted(name) + ": the text has " + std::to_string(info.lines.size()) +
                    " lines; the help window shows " + std::to_string(kHelpLines));
      }
      // Width is checked for laid-out texts too, unlike the number of lines above. It goes by
      // drawn cells, so colour codes cost nothing here, in contrast to the About window.
      for (size_t i = 0; i < info.lines.size(); ++i) {
        const int cells = markup_cells(info.lines[i]);
        if (cells <= kHelpCells) continue;
        warning(text_place(info, i, kHelpCells),
                "help " + quoted(name) + ": the line is wider than the help window: " +
                    std::to_string(cells) + " columns; " + std::to_string(kHelpCells) +
                    " fit between x " + std::to_string(kHelpTextLeft) + " and x " +
                    std::to_string(kHelpTextLeft + kHelpCells * kCellWidth - 1));
      }
    }
    if (name == "About" && declared_[static_cast<size_t>(LibraryId::kBinary)].count(name))
      check_about_window(info);
  }
}

// Sizes the window with about_window as the viewer would, and when it leaves the screen works out
// how much would have fitted, so that the message can say how far to shorten the text.
void Compiler::check_about_window(const TextInfo& info) {
  const int n = static_cast<int>(info.lines.size());
  size_t widest = 0;
  size_t widest_line = 0;
  for (size_t i = 0; i < info.lines.size(); ++i) {
    const std::string& line = info.lines[i];
    // Every character but '@' counts, so \"@12abc\" counts as 5. markup_cells would give too small
    // a window here, because it leaves the colour codes out.
    const auto characters = static_cast<size_t>(
        std::count_if(line.begin(), line.end(), [](char c) { return c != '@'; }));
    // With several lines of the same greatest length the first one is kept, and the error points
    // to it.
    if (characters > widest) {
      widest = characters;
      widest_line = i;
    }
  }
  const AboutWindow window = about_window(widest, n);
  if (!window.fits_across()) {
    size_t fit = 0;
    // Tries one character more until the window no longer fits. The window only grows with the
    // width, so this ends at the largest width that fits.
    while (about_window(fit + 1, n).fits_across())
      ++fit;
    error(line_place(info, widest_line),
          "the About window for lines this long leaves the screen: the longest has " +
              std::to_string(widest) + " characters with its colour codes, and the window " +
              "sized for it spans x " + std::to_string(window.left) + " to " +
              std::to_string(window.right) + "; " + std::to_string(fit) + " fit");
  }
  // (a text laid out from paragraphs was told when it runs too long)
  if (!window.fits_down() && !info.laid_out()) {
    int fit = 0;
    // The same search downwards. The width plays no part in the rows, so any value would do for
    // the first argument.
    while (about_window(widest, fit + 1).fits_down())
      ++fit;
    error(line_place(info, static_cast<size_t>(n - 1)),
          "the About window for " + std::to_string(n) + " lines leaves the screen: it reaches " +
              "row " + std::to_string(window.bottom) + ", below row 349; " + std::to_string(fit) +
              " lines fit");
  }
}

}  // namespace compiler
