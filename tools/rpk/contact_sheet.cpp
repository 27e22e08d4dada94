// SPDX-License-Identifier: MIT
// The contact sheet's page and the list of screens beside it. Every name
// on the page comes from the presentation, so all of it is escaped; the
// pictures' own names are made of letters, digits, "-", "_" and ".".
#include "tools/rpk/contact_sheet.h"

#include <cctype>
#include <map>
#include <sstream>

#include "tools/compiler/findings.h"
#include "tools/compiler/manifest.h"
#include "tools/rpk/html_text.h"

namespace {

// Builds a page that shows screens grouped and split by language, and a tab-separated list of the
// same screens that can be read back. For the page, grouped sorts the screens into sections
// without copying them, figure writes each one, and summary counts them for the opening paragraph.
// For the list, screen_list writes one line per screen with the file name first, and listed_files
// takes that first column back, dropping names that are not plain picture names. The two must keep
// agreeing on the column order and the tab.
constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1em;background:#f4f4f4;color:#111}"
    "section{margin-bottom:2em}h2{margin:.4em 0;border-bottom:1px solid #999}"
    "h3{margin:.6em 0 .2em;font-size:1em}"
    ".languages{display:flex;flex-wrap:wrap;gap:8px 28px}"
    ".row{display:flex;flex-wrap:wrap;gap:12px}"
    "figure{margin:0;padding:4px;background:#fff;border:3px solid #fff;width:320px}"
    "figure img{display:block;width:320px;height:240px;image-rendering:pixelated}"
    "figcaption{font-size:.8em;margin-top:4px;overflow-wrap:anywhere}"
    "figure.changed,figure.new{border-color:#d00}"
    ".mark{display:inline-block;background:#d00;color:#fff;padding:0 .4em;margin-top:2px}"
    ".source{color:#555}";

// The word serves both as the visible mark and as the figure's class, so it must match the
// selectors figure.changed and figure.new in kStyle. An empty word means no mark and no border
// colour.
const char* change_word(ScreenChange change) {
  switch (change) {
    case ScreenChange::kChanged:
      return "changed";
    case ScreenChange::kNew:
      return "new";
    default:
      return "";
  }
}

std::string figure(const SheetScreen& s) {
  // Escaped once here because it goes into both the link and the image source, inside quoted
  // attributes.
  const std::string file = html_escaped(s.screen.file);
  const std::string mark = change_word(s.change);
  std::ostringstream html;
  html << "<figure" << (mark.empty() ? "" : " class=\"" + mark + "\"") << ">";
  html << "<a href=\"" << file << "\"><img src=\"" << file
       << "\" width=\"320\" height=\"240\" alt=\""
       << html_escaped(s.screen.group + ", " + s.screen.what + ", in " +
                       language_name(s.screen.language))
       << "\"></a>";
  html << "<figcaption><b>" << html_escaped(s.screen.group)
       << "</b>: " << html_escaped(s.screen.what) << "<br><span class=\"source\">"
       << html_escaped(s.screen.source) << "</span>";
  if (!mark.empty()) html << "<br><span class=\"mark\">" << mark << "</span>";
  html << "</figcaption></figure>\n";
  return html.str();
}

// The groups in the order their first screens come, each with its screens
// by language in the order they come.
std::vector<std::pair<std::string, std::map<int, std::vector<const SheetScreen*>>>> grouped(
    const std::vector<SheetScreen>& screens) {
  std::vector<std::pair<std::string, std::map<int, std::vector<const SheetScreen*>>>> groups;
  // Holds positions rather than pointers, since groups may move its elements as it grows.
  std::map<std::string, size_t> index;
  for (const SheetScreen& s : screens) {
    // groups.size() is the place a new group is about to take; for a known group try_emplace
    // changes nothing and gives the old place. Screens of groups A, B, A thus make two sections,
    // with the third screen in the first.
    const auto [at, added] = index.try_emplace(s.screen.group, groups.size());
    if (added)
      groups.emplace_back(s.screen.group, std::map<int, std::vector<const SheetScreen*>>{});
    // The pointers lead into the caller's screens, which must stay unchanged while the result is
    // in use. Languages come out in the order of their numbers, because the map sorts them.
    groups[at->second].second[s.screen.language].push_back(&s);
  }
  return groups;
}

std::string summary(const ContactSheet& sheet) {
  // Used as a sorted set: each language is named once, in the same order as within the sections.
  std::map<int, bool> languages;
  int changed = 0;
  int added = 0;
  for (const SheetScreen& s : sheet.screens) {
    languages[s.screen.language] = true;
    changed += s.change == ScreenChange::kChanged;
    added += s.change == ScreenChange::kNew;
  }
  std::vector<std::string> names;
  for (const auto& [language, unused] : languages)
    names.push_back(language_name(language));
  std::string text =
      std::to_string(sheet.screens.size()) + " screens in " + spoken_list(names) + ".";
  // Without an earlier set to compare with, the counts would say nothing, so they are left out.
  if (sheet.compared) {
    text += " Against the earlier screens: " + std::to_string(changed) + " changed, " +
            std::to_string(added) + " new, " + std::to_string(sheet.gone.size()) + " gone.";
  }
  return text;
}

// Tabs and line ends separate the list's fields and records. One inside a name would shift the
// columns or start a false line, so each becomes a space.
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// Accepts a bare file name only. Slashes and backslashes are refused and so is a leading dot,
// which keeps the name from leading out of its folder: "a.png" passes, "../a.png" and ".png" do
// not.
bool plain_picture_name(const std::string& name) {
  if (name.size() < 5 || name.compare(name.size() - 4, 4, ".png") != 0 || name[0] == '.')
    return false;
  for (const char c : name) {
    // isalnum is undefined for negative values, which a plain char above 0x7F can have.
    const auto byte = static_cast<unsigned char>(c);
    if (!(std::isalnum(byte) || c == '-' || c == '_' || c == '.')) return false;
  }
  return true;
}

}  // namespace

std::string contact_sheet_html(const ContactSheet& sheet) {
  std::ostringstream html;
  const std::string title = "Screens of " + sheet.presentation;
  html << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>"
       << html_escaped(title) << "</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n<h1>"
       << html_escaped(title) << "</h1>\n<p>" << html_escaped(summary(sheet)) << "</p>\n";
  // Gone screens are listed by file name only, as text without a link or picture.
  if (!sheet.gone.empty()) {
    html << "<p>Gone since the earlier screens:";
    for (const std::string& file : sheet.gone)
      html << " " << html_escaped(file);
    html << "</p>\n";
  }
  for (const auto& [group, languages] : grouped(sheet.screens)) {
    // The languages side by side where the page is wide enough.
    html << "<section>\n<h2>" << html_escaped(group) << "</h2>\n<div class=\"languages\">\n";
    for (const auto& [language, screens] : languages) {
      html << "<div>\n<h3>" << language_name(language) << "</h3>\n<div class=\"row\">\n";
      for (const SheetScreen* s : screens)
        html << figure(*s);
      html << "</div>\n</div>\n";
    }
    html << "</div>\n</section>\n";
  }
  html << "</body>\n</html>\n";
  return html.str();
}

std::string screen_list(const std::vector<SheetScreen>& screens) {
  std::string list;
  for (const SheetScreen& s : screens) {
    // The language indexes kLanguageCodes directly, so it must be a valid index into that table.
    list += one_line(s.screen.file) + "\t" + one_line(s.screen.group) + "\t" +
            kLanguageCodes[static_cast<size_t>(s.screen.language)] + "\t" +
            one_line(s.screen.what) + "\n";
  }
  return list;
}

std::vector<std::string> listed_files(const std::string& list) {
  std::vector<std::string> files;
  std::istringstream lines(list);
  std::string line;
  while (std::getline(lines, line)) {
    // A line without a tab gives npos, and substr then takes the whole line, so a bare list of
    // file names is read as well.
    const std::string file = line.substr(0, line.find('\t'));
    // Lines that fail the check, blank ones included, are skipped without a message. The order of
    // the rest is kept, and so are repeated names.
    if (plain_picture_name(file)) files.push_back(file);
  }
  return files;
}
