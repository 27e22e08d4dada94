// SPDX-License-Identifier: MIT
// Descriptions: read from the manifest, written as the member speech reads,
// and the note of --strict for the slides and illustrations left without one.
#include "tools/compiler/descriptions.h"

#include <algorithm>
#include <map>

#include "tools/compiler/description_reader.h"
#include "tools/compiler/manifest.h"

namespace {

// Checks the description values of a manifest section, keeps them in slots indexed by language
// number, and later turns the filled slots into text lines or reports what has none.
// read_description takes one section's table; description_lines and note_undescribed work on a
// filled Manifest and ask Description::given whether a picture or slide counts as described. An
// empty slot therefore means that nothing is said in that language. Problems go to Findings with
// the place of the TOML node concerned, and a refused text does not stop the reading of the
// others.
SourcePlace place_of(const toml::node& node) {
  const toml::source_region& region = node.source();
  return {kManifestName, static_cast<int>(region.begin.line),
          static_cast<int>(region.begin.column)};
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a character counts once,
// at its first byte: "ñ" is the bytes C3 B1 and counts as 1.
size_t characters(const std::string& utf8) {
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// One text of a description into code page 866; false after a finding.
bool description_text(const toml::node& node, const std::string& section, std::string& out,
                      Findings& findings) {
  const SourcePlace place = place_of(node);
  // This test must come first: as_string() gives null for a node of another type, and its result
  // is dereferenced below.
  if (!node.is_string()) {
    findings.error(place, section +
                              ": \"description\" is a string, or a table of strings by "
                              "language letter: { e = \"...\", s = \"...\" }");
    return false;
  }
  const std::string& utf8 = node.as_string()->get();
  // The limit is on characters of the UTF-8 source, not on bytes: 400 Cyrillic letters take 800
  // bytes and still pass.
  if (characters(utf8) > kLongestDescription) {
    findings.error(place, section + ": a description has at most " +
                              std::to_string(kLongestDescription) + " characters, this one " +
                              std::to_string(characters(utf8)));
    return false;
  }
  return convert_text(utf8, place, place.column, out, findings);
}

}  // namespace

Description read_description(const toml::table& table, const std::string& section,
                             const std::vector<int>& languages, Findings& findings) {
  Description description;
  const toml::node* node = table.get("description");
  // A section without the key gets an empty Description with a default place. The test for
  // languages also protects languages.front() below, which is undefined on an empty vector.
  if (node == nullptr || languages.empty()) return description;
  // Set before any text is checked, so the place is known even when every text is refused.
  description.place = place_of(*node);
  const toml::table* per_language = node->as_table();
  // as_table() is null for everything but a table, so wrong types such as numbers come here too
  // and are reported by description_text.
  if (per_language == nullptr) {
    description_text(*node, section, description.texts[static_cast<size_t>(languages.front())],
                     findings);
    return description;
  }
  for (auto&& [key, text] : *per_language) {
    const std::string letter(key.str());
    // A key that is not exactly one byte long is looked up as '?', so "en" is not taken for "e"
    // because of its first letter.
    const auto* found = std::find(kLanguageSuffixes.begin(), kLanguageSuffixes.end(),
                                  letter.size() == 1 ? letter[0] : '?');
    // The position in kLanguageSuffixes is the language number that indexes texts. For a letter
    // not found it is one past the last, and the test below leaves the loop round before it is
    // used.
    const int language = static_cast<int>(found - kLanguageSuffixes.begin());
    if (found == kLanguageSuffixes.end() ||
        std::find(languages.begin(), languages.end(), language) == languages.end()) {
      // Points at the key, not at its value, since the letter is what is wrong.
      const SourcePlace at{kManifestName, static_cast<int>(key.source().begin.line),
                           static_cast<int>(key.source().begin.column)};
      findings.warning(at, section + ": " + quoted(letter) +
                               " is not a language of the presentation (languages = [...] in "
                               "the manifest); its description is left out");
      continue;
    }
    description_text(text, section, description.texts[static_cast<size_t>(language)], findings);
  }
  return description;
}

namespace {

// Appends one line for each language that has a text. The first of languages indexes texts without
// a check, so it must be 0 to 3.
void add_lines(const std::string& kind, const std::string& name, const Description& description,
               const std::vector<int>& languages, std::vector<std::string>& lines) {
  std::vector<int> order;
  if (!languages.empty()) order.push_back(languages.front());
  for (int language = 0; language < 4; ++language) {
    // Skips the language already put first: with languages {2, 0} the order becomes 2, 0, 1, 3.
    // Languages outside the presentation's list are visited as well, but their slots are empty
    // after read_description.
    if (std::find(order.begin(), order.end(), language) == order.end()) order.push_back(language);
  }
  for (const int language : order) {
    const std::string& text = description.texts[static_cast<size_t>(language)];
    if (text.empty()) continue;
    lines.push_back(kind + " " + name + " " + kLanguageCodes[static_cast<size_t>(language)] + " " +
                    text);
  }
}

}  // namespace

std::vector<std::string> description_lines(const Manifest& manifest) {
  // By name, so that the member does not depend on the order of the sections.
  std::map<std::string, const Description*> pictures;
  std::map<std::string, const Description*> slides;
  for (const PictureDecl& picture : manifest.pictures) {
    // Only described sections enter the map, so when a name occurs twice, a later section without
    // a description does not displace an earlier one that has it. The map holds pointers into
    // manifest, which stays unchanged while they are used.
    if (picture.description.given()) pictures[picture.name] = &picture.description;
  }
  for (const SlideDecl& slide : manifest.slides) {
    if (slide.description.given()) slides[slide.name] = &slide.description;
  }
  std::vector<std::string> lines;
  for (const auto& [name, description] : pictures)
    add_lines("picture", name, *description, manifest.languages, lines);
  for (const auto& [name, description] : slides)
    add_lines("slide", name, *description, manifest.languages, lines);
  return lines;
}

void note_undescribed(const Manifest& manifest, Findings& findings) {
  std::map<std::string, bool> described;
  for (const PictureDecl& picture : manifest.pictures)
    described[picture.name] = picture.description.given();
  // Looks up with find, so a slide or card that names an undeclared picture counts as undescribed
  // and adds no entry to the map.
  const auto is_described = [&](const NameRef& picture) {
    const auto it = described.find(picture.name);
    return it != described.end() && it->second;
  };
  for (const SlideDecl& slide : manifest.slides) {
    // Either description is enough, the slide's own or that of the picture it shows.
    if (slide.description.given() || is_described(slide.picture)) continue;
    findings.note(slide.place, "[[slide]] " + clipped(slide.name) +
                                   " has no description: a reader who cannot see it hears "
                                   "only \"Picture N of M\" (description = \"...\")");
  }
  for (const CardDecl& card : manifest.cards) {
    // A card without an illustration has nothing to describe. The note below is placed at the
    // reference to the picture, not at the card.
    if (card.illustration.empty() || is_described(card.illustration)) continue;
    findings.note(card.illustration.place,
                  "[[card]] " + clipped(card.name) + ": the illustration " +
                      quoted(card.illustration.name) +
                      " has no description: a reader who cannot see it hears only "
                      "\"Illustration\" (description = \"...\" in its [[picture]])");
  }
}
